/*
 * Checks the input box's text in one pass: the record count first, then each record's length, then
 * its letters. Every failure returns at once with the partly filled result, so the lists end at
 * the failing record.
 */
#include "window/fasta_check.hpp"

namespace tandrel::window {

fasta_check check_fasta(const QString& text, int minL, int la, const QString& newline) {
    if (minL == 0) minL = la + 3;
    fasta_check r;
    QStringList records = text.split(u'>', Qt::KeepEmptyParts);
    // Splitting with empty parts kept gives at least one piece, even for empty text, so there is a
    // first piece to remove.
    records.removeFirst();  // whatever stands before the first '>' is not a record
    r.len = static_cast<int>(records.size());
    if (r.len == 0) {
        r.message = "Please enter the gene sequence in FASTA format";
        return r;
    }
    if (r.len > 5) {
        r.message = "no much than 5 samples";
        return r;
    }
    r.counts_passed = true;
    const QString too_short =
        "Input error, the number of sequences is less than " + QString::number(minL);
    for (const QString& record : records) {
        QStringList lines = record.split(newline, Qt::KeepEmptyParts);
        r.name.append(lines.takeFirst());
        // A record with no line break has a name but no sequence, leaving `name` one entry longer
        // than `input`.
        if (lines.isEmpty()) {
            r.message = too_short;
            return r;
        }
        const QString sequence = lines.join(QString());
        r.input.append(sequence);
        if (sequence.size() < minL) {
            r.message = too_short;
            return r;
        }
        for (const QChar c : sequence) {
            if (c != u'A' && c != u'T' && c != u'C' && c != u'G') {
                r.message = "Input error, illegal characters detected : " + QString(c);
                return r;
            }
        }
    }
    r.passed = true;
    return r;
}

}  // namespace tandrel::window
