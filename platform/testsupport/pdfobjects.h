#pragma once
// Small PDF files for tests, written from their objects so each test shows exactly what its
// document holds: the cross-reference table and trailer are made here once.
#include <string>
#include <vector>

// A PDF file holding objects numbered 1, 2, ... in order, object 1 being the catalogue.
std::string pdfFromObjects(const std::vector<std::string> &objects);
