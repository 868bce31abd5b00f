#pragma once
// The bytes of an EditBox (EditBoxQt.h) as the text of its document and
// back, with the line ends of EditBoxModel.h: an LF is a block break; with
// lone-CR breaks, a CR not followed by LF is a line separator within its
// block; every other CR is not shown.

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

// Whether a line of bytes passes nChars characters of the document.
bool hasLineLongerThan(std::string_view bytes, size_t nChars);
QString toDocumentText(std::string_view bytes, bool loneCrBreaks);
// The length of toDocumentText(bytes, loneCrBreaks) without building it.
size_t documentTextLength(std::string_view bytes, bool loneCrBreaks);
// The bytes of a document's raw text; loneCrBreaks: a line separator reads
// back as the lone CR that it shows.
std::string documentBytes(const QString& raw, bool loneCrBreaks);
