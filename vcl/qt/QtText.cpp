/*
 * Carries 8-bit text into QString and back, and keeps a control's own bytes as a dynamic property
 * of its widget. ToQt decodes; the caption and title forms only double marks in its result.
 */
#include "vcl/qt/QtText.h"

#include <QByteArray>
#include <QObject>
#include <QVariant>

#include "vcl/SysUtils.h"

namespace vcl {

namespace {

constexpr const char* kKeptText = "vclText";

}  // namespace

QString ToQt(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  std::size_t run = 0;  // start of the UTF-8 run not yet converted
  std::size_t i = 0;
  const auto flush = [&](std::size_t end) {
    if (end > run) out += QString::fromUtf8(text.data() + run, static_cast<qsizetype>(end - run));
  };
  while (i < text.size()) {
    const std::size_t n = Utf8SequenceAt(text, i);
    if (n > 0) {
      i += n;
      continue;
    }
    // The valid run before the stray byte goes in first, which keeps the order; the next run
    // starts just after that byte.
    flush(i);
    // Through unsigned char, since a signed char 0xE9 would widen to 0xFFE9.
    out += QChar(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    run = ++i;
  }
  flush(i);
  return out;
}

std::string FromQt(const QString& text) { return text.toStdString(); }

QString ToQtCaption(std::string_view text) { return ToQt(text).replace(u'&', QStringLiteral("&&")); }

QString ToQtTitle(std::string_view text) {
  return ToQt(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void KeepText(QObject* widget, std::string_view text) {
  widget->setProperty(kKeptText, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::string KeptText(const QObject* widget) {
  const QByteArray kept = widget->property(kKeptText).toByteArray();
  return std::string(kept.constData(), static_cast<std::size_t>(kept.size()));
}

}  // namespace vcl
