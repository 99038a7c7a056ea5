// The help text, byte for byte, as the tests expect the tool to print it.
#ifndef MBPEEK_TESTS_USAGE_TEXT_H
#define MBPEEK_TESTS_USAGE_TEXT_H

// Holds the expected text as one array: the compiler joins the adjacent literals, so each line
// needs its own \n and the column spaces count as content. sizeof includes the terminating NUL,
// one more than the text's length. Being inline, the array is one object shared by every source
// that includes it.
inline constexpr char usage[] =
    "Usage: mbpeek [<-|/>options...] [file1] [file2...]\n"
    "file:     filePathes (include wildcards)\n"
    "options   [ascii|sjis|jis|euc|utf8|ucs2] interpretation (Default: AutoDetect)\n"
    "             ascii:      ASCII(7bits) interpretation\n"
    "             sjis:       SJIS interpretation\n"
    "             jis:        JIS interpretation\n"
    "             euc:        EUC(UJIS) interpretation\n"
    "             utf8:       Unicode(UTF8) interpretation\n"
    "             ucs2:       Unicode(UCS2) interpretation\n"
    "\n"
    "          v:          Verbose (Show all input data)\n"
    "          g=<len>:    Grouping length[=16], 8<=len<=64\n"
    "          np=<char>:  Character for NonPrintable character[=\".\"]\n"
    "          j=<offset>: Offset to start[=0 or =0x00000000]\n"
    "          n=<count>:  Count of data[=-1 or =0xFFFFFFFF]\n"
    "          ?:          Help\n";

#endif
