/* libkeyscan: the keyword-file scanner that the loaders and the host kernel library read their
 * configuration files through, and the point-code text conversions of the consoles.
 *
 * File syntax
 * -----------
 * - One statement per line: a keyword, then its value fields, separated by blanks or tabs (every byte
 *   at or below the blank separates). Lines end with LF; a CR before it is a separator too.
 * - "#" at the start of a field starts a comment that runs to the end of the line. Blank lines and
 *   comment lines are ignored.
 * - Keywords, END, TRUE, FALSE and the port letters are matched without regard to case; words are
 *   returned as written.
 * - A field in double quotes may hold blanks and "#": "/opt/qb/bin/load 1". There is no escape; the
 *   closing quote must end the field. A word holds at most 79 characters, quotes not counted.
 * - Numbers: decimal, or hexadecimal after "0x"; an integer may carry a sign; a leading 0 is decimal.
 *   An integer is a 32-bit value (-2147483648 .. 4294967295, the upper half stored as its bit
 *   pattern).
 * - Point codes in a file: dotted 8-8-8 ("1.2.3" = 0x010203, ANSI network-cluster-member), dashed
 *   3-8-3 ("1-2-3" = 0x0813, ITU zone-area-point), or a plain number of any size up to 32 bits (a
 *   range check stays with the caller). CfgFmtPc writes the same forms.
 * - Ports: "T<n>", "S<n>" (n 0..255) or "R". Qualifiers (value types 1 and 6): an optional second
 *   field, a number 0..255.
 * - Any field beyond those that the value type takes makes the value malformed; so does a missing
 *   value.
 *
 * Sections and blocks
 * -------------------
 * A section runs from its section line to its END. Section lines are recognised at the top level of
 * the file by their keyword: USER_SAP, NSAP, ADDRESS, ROUTE, LINK, LINK_SET_DESCRIPTOR and CIRCUIT.
 * Directly inside a section a block line opens a nested block closed by its own END: ALT_OPC inside
 * USER_SAP, SSN inside ROUTE (elsewhere those keywords are plain lines). An END that closes nothing
 * (the one after the general part of a file) is a plain top-level line; a section or block without an
 * END runs to the end of the file.
 *
 * Lookups (getcfgval context)
 * ---------------------------
 * The result of a lookup is a line handle: the line's number in the file, so a later line has a
 * larger handle. With context 0 the first line of the file with the keyword is found. With the handle
 * of a line:
 * - "END": the first END after that line.
 * - A keyword that the line has, or that its section or block (the one it lies in, or that it closes
 *   when it is an END) has: the next line with that keyword at the same level after that line or
 *   section, within the enclosing section (the whole file at the top level): the next section, the
 *   next block of the section, the next repeated line.
 * - Any other keyword: from a section or block line, that section's lines (nested blocks included);
 *   from any other line, the lines after it up to the END of the section or block it lies in (up to
 *   the end of the file at the top level).
 */
#ifndef KEYSCAN_H
#define KEYSCAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEYSCAN_API __attribute__((visibility("default")))

/* Value types of getcfgval and what the destination receives. */
enum {
    CFG_TYPE_INT = 0,       /* int32_t */
    CFG_TYPE_NUM_QUAL = 1,  /* int32_t, then a qualifier byte at offset 4 (0 when absent) */
    CFG_TYPE_WORD = 2,      /* NUL-terminated text of at most 79 characters: 80 bytes */
    CFG_TYPE_PC = 3,        /* uint32_t point code */
    CFG_TYPE_BOOL = 4,      /* int32_t 1 (TRUE) or 0 (FALSE) */
    CFG_TYPE_PORT = 5,      /* int32_t: bits 8-15 the kind, bits 0-7 n */
    CFG_TYPE_PC_QUAL = 6,   /* uint32_t point code, then a qualifier byte at offset 4 */
    CFG_TYPE_LINK = 7,      /* int32_t: a port as type 5 (bits 16-23 zero), or 0x10000 | n */
    CFG_TYPE_ANY = 8        /* no value is read (dest untouched): finds the line whatever its fields, so
                               that a caller can name the line of a value that no other type reads */
};

/* Port kinds of value types 5 and 7. */
enum { CFG_PORT_R = 1, CFG_PORT_S = 2, CFG_PORT_T = 4 };

#define CFG_WORD_MAX 79 /* characters of a word value */

/* Reads the file. 0: ready; -1: it could not be read (a file of more than 16 MiB included). A file
 * read before is released first. */
KEYSCAN_API int initcfg(const char *path);

/* Releases the file after the last lookup; returns 0. */
KEYSCAN_API int endcfg(void);

/* Looks a keyword up (see Lookups above). Result > 0: found, the line's handle, dest filled (a NULL
 * dest only checks the value); 0: absent (or no file read), dest untouched; -1: the line was found but
 * its value is malformed for the type, or the type is unknown. "END" carries no value: any type finds
 * it and dest is untouched. */
KEYSCAN_API int getcfgval(const char *keyword, int type, void *dest, int context);

/* Reads a point code written as three fields "a-b-c" (or "a.b.c"): ITU flag non-zero 3-8-3 bits, else
 * 8-8-8. 0: stored in *pc; -2: a field is too large; -1: not a point code (a plain number included). */
KEYSCAN_API int CfgScanPc(const char *text, uint32_t *pc, int itu);

/* Text of a point code, in a buffer of the calling thread that its next call overwrites: with the
 * ANSI flag "n.c.m" (8-8-8), else with the ITU flag "z-a-s" (3-8-3), else the decimal number. */
KEYSCAN_API const char *CfgFmtPc(uint32_t pc, int ansi, int itu);

/* Non-zero: the scanner traces its work on standard output. */
KEYSCAN_API extern int CDebug;

/* Point-code display format of the boards' layer records: 0 (three fields). The scanner does not
 * change it; a program may set it before copying it. */
KEYSCAN_API extern uint8_t CfgPcDispFmt;

#ifdef __cplusplus
}
#endif

#endif
