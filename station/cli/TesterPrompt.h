// The question to the tester on the terminal: "p/f/s" for pass, fail or skip, asked again
// until one of them comes. An end of input (Ctrl-D) answers nothing; an interrupt ends the
// question at once.
#pragma once

#include <cstdio>
#include <string>

#include "station/cli/CliArguments.h"

enum class PromptEnd { Answered, NoAnswer, Interrupted };

// Writes question and " [p/f/s] " to out, reads lines from inputFd; interruptFd becoming
// readable ends the wait (-1: none).
PromptEnd AskTester(const std::string& question, int inputFd, int interruptFd, std::FILE* out,
                    TesterAnswer* answer);
