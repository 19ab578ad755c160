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


def feature_file_name(index):
    """The feature file of record `index` (from 0)."""
    return "res%d.csv" % index
