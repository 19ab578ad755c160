#pragma once
/// Splitting and checking of the input box's FASTA text (the work behind `MyForm::detect`).

#include <QString>
#include <QStringList>

namespace tandrel::window {

/// What `check_fasta` found.
struct fasta_check {
    bool passed = false;         ///< every record passed
    bool counts_passed = false;  ///< 1 to 5 records: the window raises its progress to 10
    QString message;             ///< the message to show when `passed` is false
    int len = 0;                 ///< number of records: the count of '>' in the text
    QStringList name;            ///< record names (first lines), up to the failing record
    QStringList input;           ///< record sequences (other lines joined), likewise
};

/// Splits `text` at every '>' (the piece before the first one is dropped, empty pieces are
/// records), checks the count (1 to 5), then each record in order: its first line (lines end
/// at `newline`) is the name, the rest joined is the sequence, which must be at least `minL`
/// letters (`la` + 3 when `minL` is 0) of upper-case A, T, C and G. Stops at the first
/// problem with its message. Characters are UTF-16 code units. The FASTA reader's window
/// dialect does the work (docs/fasta_dialects.md compares it with the others). Pure,
/// thread-safe.
fasta_check check_fasta(const QString& text, int minL, int la, const QString& newline = "\n");

}  // namespace tandrel::window
