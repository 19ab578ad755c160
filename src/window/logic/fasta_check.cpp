/*
 * Runs the window's FASTA rules through the shared reader and translates its outcome into a
 * `fasta_check`. Text is encoded to bytes for the reader, and names and sequences are decoded on
 * the way back. Records arrive one at a time until the reader ends or throws, and the catch block
 * turns the fault into the window's message.
 */
#include "window/fasta_check.hpp"

#include "features/fasta_reader.hpp"

namespace tandrel::window {

namespace {
QString from_units(const std::string& bytes) {
    const std::u16string units = decode_utf16_units(bytes);
    return QString(reinterpret_cast<const QChar*>(units.data()),
                   static_cast<qsizetype>(units.size()));
}
}  // namespace

fasta_check check_fasta(const QString& text, int minL, int la, const QString& newline) {
    if (minL == 0) minL = la + 3;
    fasta_check r;
    // The window's rules are one dialect of the FASTA reader; the text goes to it as bytes
    // that keep every UTF-16 code unit (lengths are counted in code units).
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    const fasta_dialect dialect = window_dialect(minL, newline.toStdString());
    const QString too_short =
        "Input error, the number of sequences is less than " + QString::number(minL);
    try {
        fasta_reader reader = fasta_reader::from_text(encode_utf16_units(units), dialect);
        r.len = static_cast<int>(reader.record_count());
        // A throw from either call above skips this line, so a count fault raised there leaves
        // `counts_passed` false.
        r.counts_passed = true;
        while (auto record = reader.next()) {
            r.name.append(from_units(record->name));
            r.input.append(from_units(record->sequence));
        }
    } catch (const fasta_error& e) {
        switch (e.fault()) {
            case fasta_fault::no_record:
                r.message = "Please enter the gene sequence in FASTA format";
                return r;
            case fasta_fault::too_many:
                r.len = static_cast<int>(e.count());
                r.message = "no much than 5 samples";
                return r;
            default:
                break;
        }
        // The remaining faults concern one record, which the exception must carry because it is
        // dereferenced unchecked. The loop never appended that record, so it is added here.
        const fasta_record& record = *e.record();
        r.name.append(from_units(record.name));
        if (record.has_sequence_lines) r.input.append(from_units(record.sequence));
        if (e.fault() == fasta_fault::illegal) {
            // The offset counts bytes of the encoded sequence, not characters. `substr` stops at
            // the end if fewer than three bytes remain, and only the first decoded unit is shown.
            const std::u16string bad =
                decode_utf16_units(std::string_view(record.sequence).substr(e.offset(), 3));
            r.message = "Input error, illegal characters detected : " + QString(QChar(bad[0]));
        } else {
            r.message = too_short;
        }
        return r;
    }
    r.passed = true;
    return r;
}

}  // namespace tandrel::window
