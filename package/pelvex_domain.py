"""The domain constants and the species table, by species index.

Written by tools/generate_domain.py from src/base/domain.json; do not edit.
"""

FEATURE_COUNT = 550  # values in a feature vector
PSEKNC_COUNT = 534  # positions 0..533 are whole thousandths, then Markov values
MIN_SEQUENCE_LENGTH = 55
VERSION = '1.1.0'
SPECIES = (
    'Schizosaccharomyces pombe',
    'Kluyveromyces lactis',
    'Saccharomyces cerevisiae',
    'Pichia pastoris',
)
SPECIES_LIST_NAMES = (
    'Schizosaccharo myces pombe',
    'Kluyveromyces lactis',
    'Saccharomyces cerevisiae',
    'Pichia pastoris',
)
MODEL_STEMS = (
    's_pombe',
    'k_lactis',
    's_cerevisiae',
    'p_pastoris',
)
MODEL_FILES = tuple(stem + ".json" for stem in MODEL_STEMS)
# Model files: the largest accepted (8 MiB; a model file is some tens of kB), the name of
# a species's sequence model beside its feature-file model, and the format versions read.
MODEL_FILE_MAX_BYTES = 8388608
SEQUENCE_MODEL_SUFFIX = '_sequence.json'
SEQUENCE_MODEL_FILES = tuple(stem + SEQUENCE_MODEL_SUFFIX for stem in MODEL_STEMS)
FEATURE_MODEL_FORMAT_VERSIONS = (1, 2)
SEQUENCE_MODEL_FORMAT_VERSION = 3


def feature_file_name(index):
    """The feature file of record `index` (from 0)."""
    return "res%d.csv" % index
