"""Writes the domain constants and the species table, defined once in src/base/domain.json,
as C++ (src/base/include/base/domain.hpp) and as Python (package/pelvex_domain.py), with the version of
the CMake project.

Usage: generate_domain.py [--check]   (--check: exit 1 when a written file is out of date)
"""

import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFINITION = os.path.join(ROOT, "src", "base", "domain.json")
CPP = os.path.join(ROOT, "src", "base", "include", "base", "domain.hpp")
PYTHON = os.path.join(ROOT, "package", "pelvex_domain.py")
NOTICE = "Written by tools/generate_domain.py from src/base/domain.json; do not edit."


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(\s*tandrel\s+VERSION\s+([0-9.]+)", f.read())
    if not m:
        raise SystemExit("CMakeLists.txt: no project(tandrel VERSION x.y.z)")
    return m.group(1)


def load():
    with open(DEFINITION, encoding="utf-8") as f:
        d = json.load(f)
    d["version"] = project_version()
    return d


def cpp_text(d):
    def strings(key):
        return ",\n".join('    "%s"' % s[key] for s in d["species"])
    n = len(d["species"])
    return """#pragma once
/// {notice}
/// The domain constants and the species table, by species index (the index selects the
/// predictor "p<index>" and the model file "<stem>.json").

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::domain {{

inline constexpr int feature_count = {feature_count};        ///< values in a feature vector
inline constexpr int pseknc_value_count = {pseknc_value_count};  ///< positions 0..{last_pseknc}; Markov values after
inline constexpr std::size_t min_sequence_length = {min_sequence_length};  ///< least bases accepted
inline constexpr std::string_view version = "{version}";
inline constexpr int species_count = {n};

/// Binomial names.
inline constexpr std::array<std::string_view, species_count> species_names = {{
{names}}};
/// The names as the window's species list shows them.
inline constexpr std::array<std::string_view, species_count> species_list_names = {{
{list_names}}};
/// Model file stems: models/<stem>.json.
inline constexpr std::array<std::string_view, species_count> model_stems = {{
{stems}}};

/// Model files: the largest accepted ({max_mib:g} MiB; a model file is some tens of kB), the name of
/// a species's sequence model (models/<stem>{sequence_suffix}, beside its feature-file model)
/// and the format versions read by each model kind.
inline constexpr std::uintmax_t model_file_max_bytes = {model_file_max_bytes};
inline constexpr std::string_view sequence_model_suffix = "{sequence_suffix}";
inline constexpr std::array<int, {feature_version_count}> feature_model_format_versions = {{{feature_versions}}};
inline constexpr int sequence_model_format_version = {sequence_model_format_version};

inline constexpr std::string_view feature_file_prefix = "{prefix}";
inline constexpr std::string_view feature_file_suffix = "{suffix}";

/// The feature file of record `index` (from 0): "{prefix}<index>{suffix}".
inline std::string feature_file_name(std::uint64_t index) {{
    return std::string(feature_file_prefix) + std::to_string(index) +
           std::string(feature_file_suffix);
}}

}}  // namespace tandrel::domain
""".format(notice=NOTICE, n=n, names=strings("name") + "\n", list_names=strings("list_name") + "\n",
           stems=strings("model_stem") + "\n", prefix=d["feature_file_prefix"],
           suffix=d["feature_file_suffix"], last_pseknc=d["pseknc_value_count"] - 1,
           **model_file_keys(d),
           **{k: d[k] for k in ("feature_count", "pseknc_value_count", "min_sequence_length",
                                "version")})


def model_file_keys(d):
    versions = d["feature_model_format_versions"]
    return {"model_file_max_bytes": d["model_file_max_bytes"],
            "max_mib": d["model_file_max_bytes"] / (1 << 20),
            "sequence_suffix": d["sequence_model_suffix"],
            "feature_versions": ", ".join(map(str, versions)),
            "feature_versions_py": repr(tuple(versions)),
            "feature_version_count": len(versions),
            "sequence_model_format_version": d["sequence_model_format_version"]}


def py_text(d):
    def tup(key):
        return "(\n" + "".join("    %r,\n" % s[key] for s in d["species"]) + ")"
    return '''"""The domain constants and the species table, by species index.

{notice}
"""

FEATURE_COUNT = {feature_count}  # values in a feature vector
PSEKNC_COUNT = {pseknc_value_count}  # positions 0..{last_pseknc} are whole thousandths, then Markov values
MIN_SEQUENCE_LENGTH = {min_sequence_length}
VERSION = {version!r}
SPECIES = {names}
SPECIES_LIST_NAMES = {list_names}
MODEL_STEMS = {stems}
MODEL_FILES = tuple(stem + ".json" for stem in MODEL_STEMS)
# Model files: the largest accepted ({max_mib:g} MiB; a model file is some tens of kB), the name of
# a species's sequence model beside its feature-file model, and the format versions read.
MODEL_FILE_MAX_BYTES = {model_file_max_bytes}
SEQUENCE_MODEL_SUFFIX = {sequence_suffix!r}
SEQUENCE_MODEL_FILES = tuple(stem + SEQUENCE_MODEL_SUFFIX for stem in MODEL_STEMS)
FEATURE_MODEL_FORMAT_VERSIONS = {feature_versions_py}
SEQUENCE_MODEL_FORMAT_VERSION = {sequence_model_format_version}


def feature_file_name(index):
    """The feature file of record `index` (from 0)."""
    return "{prefix}%d{suffix}" % index
'''.format(notice=NOTICE, names=tup("name"), list_names=tup("list_name"), stems=tup("model_stem"),
           prefix=d["feature_file_prefix"], suffix=d["feature_file_suffix"],
           last_pseknc=d["pseknc_value_count"] - 1, **model_file_keys(d),
           **{k: d[k] for k in ("feature_count", "pseknc_value_count", "min_sequence_length",
                                "version")})


def clang_formatted(text):
    """`text` as clang-format (the project's .clang-format) lays out a header."""
    import subprocess
    return subprocess.run(["clang-format", "--assume-filename=" + CPP], input=text, text=True,
                          capture_output=True, check=True, cwd=ROOT).stdout


def main():
    check = "--check" in sys.argv[1:]
    d = load()
    stale = []
    for path, text in ((CPP, clang_formatted(cpp_text(d))), (PYTHON, py_text(d))):
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old == text:
            continue
        if check:
            stale.append(os.path.relpath(path, ROOT))
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    if stale:
        print("out of date (run tools/generate_domain.py): " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
