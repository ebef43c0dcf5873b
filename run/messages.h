// The console messages of a run, the converter's own texts: run control
// prints them, and what reads a run's console back (docconv-tree, the
// tests) compares with them.
#ifndef DOCCONV_RUN_MESSAGES_H
#define DOCCONV_RUN_MESSAGES_H

inline constexpr char BadInputMessage[] = "Bad Input File Name";
inline constexpr char BadOutputMessage[] = "Bad Output File Name";
inline constexpr char OpenErrorMessage[] = "Error in Opening Files";
inline constexpr char StartMessage[] = "Starting Conversion";
inline constexpr char TranslationErrorMessage[] = "Error in Translation";
inline constexpr char CloseErrorMessage[] = "Error in Closing Files";
inline constexpr char CompleteMessage[] = "Conversion Complete";

#endif
