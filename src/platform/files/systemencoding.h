// The encoding of the text the program hands to the system and keeps in its
// files: the ANSI code page on Windows, UTF-8 elsewhere.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quarrix {

QString fromSystemEncoding(const QByteArray &bytes);

// Nothing when the text holds characters the encoding cannot represent.
std::optional<QByteArray> toSystemEncoding(const QString &text);

} // namespace quarrix
