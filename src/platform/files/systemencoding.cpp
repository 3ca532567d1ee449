#include "platform/files/systemencoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quarrix {

namespace {
#ifdef Q_OS_WIN
constexpr auto kEncoding = QStringConverter::System;
#else
constexpr auto kEncoding = QStringConverter::Utf8;
#endif
} // namespace

QString fromSystemEncoding(const QByteArray &bytes) {
    QStringDecoder decoder(kEncoding);
    return decoder(bytes);
}

std::optional<QByteArray> toSystemEncoding(const QString &text) {
    QStringEncoder encoder(kEncoding, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace quarrix
