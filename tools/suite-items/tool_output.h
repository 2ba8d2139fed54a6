// Lines of the tools on their standard output (UTF-8), and the error line of a bad description.
#pragma once

#include "suite_items.h"

void PrintLine(const wchar_t* format, ...);

// "<tool>: <file>: <element>: <message>" on the standard error.
void PrintProblem(const wchar_t* tool, const wchar_t* file, const DescriptionProblem& problem);
