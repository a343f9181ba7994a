#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

// The libraries' diagnostic lines (the kernels, the media engine, the word
// filter, the client's services). Each library names the stream its lines
// have always gone to; a program that keeps a log installs one writer that
// takes every line instead, so the user's terminal shows only what the
// program itself says. Never given a password, a key or a token.
namespace roomkernel {

// Takes one line without its line break. Called from any thread at any time,
// also while the process exits, so it must be thread-safe and must outlive
// every thread that logs.
using DiagnosticWriter = void (*)(std::string_view aLine);

// Installs `apWriter` for the rest of the process; null goes back to the
// libraries' own streams.
void SetDiagnosticWriter(DiagnosticWriter apWriter);

// Hands one line to the writer, or writes it to `apStream` when none is
// installed. Line breaks at the end are dropped; the writer adds its own.
void WriteDiagnostic(std::FILE* apStream, std::string_view aLine);

// A line formatted as vprintf does, whatever its length.
std::string FormatDiagnostic(const char* apFormat, va_list aArgs) __attribute__((format(printf, 1, 0)));

// WriteDiagnostic for a line formatted as printf does.
void PrintDiagnostic(std::FILE* apStream, const char* apFormat, ...) __attribute__((format(printf, 2, 3)));

}  // namespace roomkernel
