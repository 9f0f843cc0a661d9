#pragma once

#include "analysis/ReportText.h"

#include <QByteArray>
#include <QString>

#include <optional>

/// The report as a file people open elsewhere: plain text as it is copied, Markdown, PDF
/// with its Chinese font embedded, or ODT (which Word and WPS open).
namespace DocumentExport {

enum class Format { txt, md, pdf, odt };

/// The format called "txt", "md", "pdf" or "odt"; nothing for another name.
std::optional<Format> named(const QString &name);
/// The format a file's extension asks for; plain text for any other.
Format ofFile(const QString &path);
/// PDF and ODT are laid out with fonts, which takes a QGuiApplication.
bool needsGui(Format format);
/// The save dialog's filter: plain text first, as before.
QString saveFilter();

QString markdown(const ReportText::Outline &outline);
/// The file's bytes. PDF and ODT need a QGuiApplication.
QByteArray bytes(const ReportText::Outline &outline, Format format);
/// Writes the file whole (a failure leaves what was there); throws with the reason.
void write(const ReportText::Outline &outline, Format format, const QString &path);

} // namespace DocumentExport
