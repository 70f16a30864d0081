#pragma once
// The text of a PDF file as poppler's pdftotext reads it, for the tests of
// printing: what a person would find in the file. Header only.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace lis::testing {

inline bool HavePdfToText() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// The text of `pdf` (UTF-8; every page ends with a form feed), or
// "<pdftotext failed>" when pdftotext cannot read it.
inline std::string PdfText(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  const std::string command = "pdftotext -enc UTF-8 '" + pdf + "' '" + txt + "'";
  if (std::system(command.c_str()) != 0) return "<pdftotext failed>";
  std::ifstream in(txt, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace lis::testing
