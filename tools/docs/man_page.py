#!/usr/bin/python3
"""Writes the manual page tandrel(1) from the program's own --help texts, so that the page
lists exactly the commands and options that the program accepts.

Usage: man_page.py TANDREL MAN1_DIR DATADIR DOCDIR (writes MAN1_DIR/tandrel.1 and
tandrel-gui.1, the same page; DATADIR and DOCDIR below the installation prefix, such as
share/tandrel and share/doc/tandrel)
"""

import os
import re
import subprocess
import sys


def help_text(program, *command):
    done = subprocess.run([program, *command, "--help"], capture_output=True, text=True,
                          check=True)
    # The usage line names the program as it was started; the page names it plainly.
    return done.stdout.replace(program, "tandrel")


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line taken for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def sections(text):
    """The --help text of CLI11 as (description, usage, [(heading, [(term, words)])])."""
    lines = text.rstrip("\n").split("\n")
    description, usage = lines[0], lines[1].removeprefix("Usage: ")
    parts = []
    for line in lines[2:]:
        if not line.strip():
            continue
        if not line.startswith(" "):
            parts.append((line.rstrip(":"), []))
            continue
        entries = parts[-1][1]
        term, _, words = line.strip().partition("  ")
        if len(line) - len(line.lstrip()) > 4 and entries:  # a description on its own line
            entries[-1] = (entries[-1][0], (entries[-1][1] + " " + line.strip()).strip())
        else:
            entries.append((term, words.strip()))
    return description, usage, parts


def entries_roff(entries):
    out = []
    for term, words in entries:
        out += [".TP", "\\fB" + roff(term) + "\\fR", roff(words)]
    return out


def page(program, datadir, docdir):
    version = subprocess.run([program, "--version"], capture_output=True, text=True,
                             check=True).stdout.strip()
    description, usage, parts = sections(help_text(program))
    commands = next((entries for heading, entries in parts
                     if heading.lower() in ("subcommands", "commands")), [])
    out = [
        '.TH TANDREL 1 "" "%s" "User Commands"' % roff(version),
        ".SH NAME",
        "tandrel, tandrel\\-gui \\- predict replication origins in yeast DNA",
        ".SH SYNOPSIS",
        ".B tandrel",
        ".I command",
        "[\\fIoptions\\fR] [\\fIFASTA\\fR ...]",
        ".br",
        ".B tandrel\\-gui",
        ".SH DESCRIPTION",
        roff(description) + ".",
        "For every sequence it computes 550 reproducible features (trinucleotide PseKNC for",
        "lambda 0 to 50 and 16 Markov dinucleotide values) and asks the species' classifier,",
        "the Python module pelvex of the predictor package, for a verdict: P (origin) or N.",
        ".PP",
        ".B tandrel\\-gui",
        "is the window: up to five sequences typed, pasted or loaded, one species, Predict.",
        "It has no options besides \\fB\\-\\-help\\fR (which also says where it finds the",
        "package and the guide) and \\fB\\-\\-version\\fR.",
        ".SH COMMANDS",
    ]
    out += entries_roff(commands)
    for name, _ in commands:
        sub_description, sub_usage, sub_parts = sections(help_text(program, name))
        out += [".SS \"tandrel %s\"" % roff(name), roff(sub_description) + ".", ".PP",
                "Usage: \\fB" + roff(sub_usage) + "\\fR"]
        for heading, entries in sub_parts:
            out += [".PP", roff(heading) + ":", ".RS 4"] + entries_roff(entries) + [".RE"]
    out += [
        ".SH FILES",
        ".TP",
        "\\fB./package\\fR",
        "The predictor package of the working folder, used first by every command and by the",
        "window; \\fB\\-\\-package\\fR \\fIDIR\\fR chooses another.",
        ".TP",
        "\\fIprefix\\fB/" + roff(datadir) + "/package\\fR",
        "The package installed with the programs, used when the working folder has none.",
        ".TP",
        "\\fIprefix\\fB/" + roff(datadir) + "/tools\\fR",
        "The training tools of \\fBtandrel train\\fR.",
        ".TP",
        "\\fIprefix\\fB/" + roff(docdir) + "/index.html\\fR",
        "The user's guide, also opened by the window's \"Visit us\"; the models' validation",
        "is in its validation folder.",
        ".SH ENVIRONMENT",
        ".TP",
        "\\fBTANDREL_PYTHON\\fR",
        "The Python interpreter that runs \\fBtandrel models\\fR and \\fBtandrel train\\fR",
        "(default: the one the programs were built with, Debian's /usr/bin/python3). The",
        "predictor itself runs in the interpreter built into the programs.",
        ".TP",
        "\\fBTMPDIR\\fR",
        "Where \\fBtandrel predict\\fR keeps its private folder of feature files.",
        ".SH EXIT STATUS",
        "0 done; 1 bad options; 2 bad input or an output that cannot be written; 3 the",
        "predictor failed or was not found; 128 + the signal number when interrupted.",
        ".SH SEE ALSO",
        "The guide, \\fIprefix\\fB/" + roff(docdir) + "/index.html\\fR, where \\fIprefix\\fR is",
        "the folder above the programs' folder (/usr for the Debian package).",
    ]
    return "\n".join(out) + "\n"


def write(path, text):
    temporary = path + ".tmp.%d" % os.getpid()
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def main():
    program, man1, datadir, docdir = sys.argv[1:5]
    os.makedirs(man1, exist_ok=True)
    write(os.path.join(man1, "tandrel.1"), page(program, datadir, docdir))
    write(os.path.join(man1, "tandrel-gui.1"), ".so man1/tandrel.1\n")


if __name__ == "__main__":
    main()
