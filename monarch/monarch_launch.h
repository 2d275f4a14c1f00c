// How the launcher turns the client's texts into a program and its arguments,
// and how it starts the program apart from the client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrell::monarch {

// The machine key whose default value names the Monarch program.
inline constexpr std::string_view kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Monarch.exe";
// The program run when the key, or its default value, is missing or empty.
inline constexpr std::string_view kDefaultProgram = "monarch";

// The program named by the machine hive, else kDefaultProgram. A hive that
// cannot be read is no error either.
std::string monarchProgram();

// Splits a text into arguments as a Windows command line splits: blanks and
// tabs separate; a double-quoted part belongs to the argument around it and
// loses its quotes; "" inside quotes is a quote; 2n backslashes before a quote
// give n backslashes and the quote acts, 2n+1 give n backslashes and a
// literal quote; other backslashes stand as they are.
std::vector<std::string> splitCommandLine(std::string_view text);

// The argument vector of the program: the program as it stands, the file
// name without its enclosing double quotes as one argument (none when the
// text is empty), then the parameter text split as above.
std::vector<std::string> monarchArguments(const std::string& program, std::string_view quotedFile,
                                          std::string_view parameter);

// The command as the user reads it in the failure message: "%s %s %s".
std::string commandText(std::string_view program, std::string_view quotedFile, std::string_view parameter);

// Starts the program (argv[0] looked up along PATH when it has no '/') so that
// it belongs to no process of the caller: the caller is left with no child to
// reap, and the program gets none of the caller's descriptors but the first
// three. Answers 0, or the errno of the failure.
int startDetached(const std::vector<std::string>& argv);

}  // namespace ostrell::monarch
