// The window's FASTA check on arbitrary text against a model of its rules written the plain
// way, on QString as the rules read: split at every '>', drop the first piece, count 1 to 5,
// then per record the first line as the name and the rest joined, tested for its length and
// then for upper-case A, T, C, G. Both must give the same verdict, message, count, names and
// sequences. The text is taken as UTF-16 code units (lone surrogates included) or as UTF-8.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "window/fasta_check.hpp"

namespace {

using tandrel::window::fasta_check;

fasta_check model(const QString& text, int minL, int la, const QString& newline) {
    if (minL == 0) minL = la + 3;
    fasta_check r;
    QStringList records = text.split(u'>', Qt::KeepEmptyParts);
    records.removeFirst();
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

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int minL = data[0] % 80 - 4;  // a few negative and zero minima too
    const int la = static_cast<std::int8_t>(data[1]) / 8;
    const QString newline = (data[1] & 1) ? "\r\n" : "\n";
    const auto* bytes = reinterpret_cast<const char*>(data + 2);
    const std::size_t n = size - 2;
    QString text;
    if (data[0] & 0x80) {
        text = QString(reinterpret_cast<const QChar*>(bytes), static_cast<qsizetype>(n / 2));
    } else {
        text = QString::fromUtf8(bytes, static_cast<qsizetype>(n));
    }
    const fasta_check got = tandrel::window::check_fasta(text, minL, la, newline);
    const fasta_check want = model(text, minL, la, newline);
    if (got.passed != want.passed) broken("verdict");
    if (got.message != want.message) broken("message");
    if (got.len != want.len) broken("record count");
    if (got.counts_passed != want.counts_passed) broken("count verdict");
    if (got.name != want.name) broken("names");
    if (got.input != want.input) broken("sequences");
    return 0;
}
