// "Predict": checking the input, the feature table and its auto-save, the classification,
// the result text and its auto-save.
#include <filesystem>
#include <string>
#include <vector>

#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include "base/domain.hpp"
#include "base/atomic_file.hpp"
#include "features/feature_table.hpp"
#include "window/exact_text_edit.hpp"
#include "window/fasta_check.hpp"
#include "window/my_form.hpp"
#include "window/result_text.hpp"

namespace tandrel::window {

namespace {
std::filesystem::path local_path(const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

QString auto_save_name(const char* kind, std::int32_t index) {
    return QString("Auto_save_%1%2.csv").arg(kind).arg(index);
}
}  // namespace

bool MyForm::detect(int minL, int la) {
    fasta_check check = check_fasta(textBox->text(), minL, la);
    len = check.len;
    if (check.counts_passed) {
        p->set_value(10);
        name = std::move(check.name);
        input = std::move(check.input);
    }
    if (!check.passed) {
        platform_.show_message(this, check.message);
        if (check.counts_passed) p->set_value(0);
        return false;
    }
    p->set_value(20);
    return true;
}

bool MyForm::pridict() {
    if (!detect(static_cast<int>(tandrel::domain::min_sequence_length), 0)) return false;
    try {
        std::vector<std::string> sequences;
        sequences.reserve(static_cast<std::size_t>(input.size()));
        for (const QString& s : input) sequences.push_back(s.toLatin1().toStdString());
        const std::vector<std::vector<double>> vectors = ap->start(len, sequences);
        p->set_value(30);
        // The kept verdicts belong to the table that is about to go: Export must not write
        // them beside a table of other sequences, so they are dropped until the prediction
        // of the new table completes.
        ress.clear();
        t->set_text(QString());
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(name.size()));
        for (const QString& n : name) names.push_back(n.toStdString());
        t->set_text(QString::fromStdString(feature_table(names, vectors, "\n")));
        button4->setEnabled(true);
        p->set_value(40);
        ind = 0;
        while (std::filesystem::exists(local_path(auto_save_name("extract", ind)))) ++ind;
        write_file_atomically(local_path(auto_save_name("extract", ind)), t->text().toStdString());
        p->set_value(50);
        return true;
    } catch (...) {
        // Whatever went wrong (a feature file, the engine, the auto-save), the user sees the
        // one word; the steps already done stay done.
        platform_.show_message(this, "error");
        p->set_value(0);
        return false;
    }
}

void MyForm::button5_Click() {
    if (!pridict()) return;
    std::optional<std::vector<std::int32_t>> labels;
    try {
        labels = ap->pse_api(comboBox1->currentIndex(), *p);
    } catch (...) {
        platform_.show_message(this, "error4");
        return;
    }
    if (!labels || labels->size() != static_cast<std::size_t>(name.size())) {
        platform_.show_message(this, "error5");
        return;
    }
    const QString text = result_text(name, *labels);
    delete_feature_files();
    save_result(text);
    p->set_value(100);
    platform_.show_message(this, text);
    ress = text;
    p->set_value(0);
    button4->setEnabled(true);
}

// res0.csv to res4.csv, whatever the batch size, so that files of an earlier, larger batch
// go too. A file that stays is reported, and the prediction goes on.
void MyForm::delete_feature_files() {
    for (int i = 0; i < 5; ++i) {
        const QString file = QString::fromStdString(tandrel::domain::feature_file_name(i));
        if (const std::optional<QString> reason = platform_.remove_file(file)) {
            platform_.show_message(this, "The feature file " + file + " could not be deleted (" +
                                             *reason + "). It stays in the working folder.");
        }
    }
}

void MyForm::save_result(const QString& text) {
    try {
        write_file_atomically(local_path(auto_save_name("predict", ind)), text.toStdString());
    } catch (const std::exception& e) {
        platform_.show_message(
            this, "The result could not be saved: " + QString::fromStdString(e.what()) +
                      ". It is shown next and kept for Export.");
    }
}

}  // namespace tandrel::window
