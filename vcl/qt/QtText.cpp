#include "vcl/qt/QtText.h"

#include <QByteArray>
#include <QObject>
#include <QVariant>

namespace vcl {

namespace {

constexpr const char* kKeptText = "vclText";

// Length of the well-formed UTF-8 sequence at s[i], or 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  char32_t min = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
  if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return n;
}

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
    flush(i);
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
