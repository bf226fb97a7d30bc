/*
 * Reads a whole file from Qt's embedded resources; nullopt means it could not be opened, not that
 * it is empty.
 */
#include "vcl/Resources.h"

#include <QFile>

namespace vcl {

std::optional<std::string> ReadResource(const std::string& name) {
  QFile file(QString::fromStdString(":/" + name));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray data = file.readAll();
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace vcl
