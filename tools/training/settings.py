"""The training defaults, one set: every model build (tools/models/build_*.py,
train_loco_models.py, build_spom_loco_models.py) and `tandrel train` read them here.
tools/models/train_model.py takes its option defaults from this module, and the program
passes on only the options its user gave, so a default changed here changes both.

Values shared by every organism come first; S. pombe's own choices (its origins are
AT-rich islands without a motif) follow under SPOM_.
"""

# Origin windows of the feature-file model (bases); `tandrel train --lengths`.
LENGTHS = (100, 200, 300, 500, 800)

# Sampled background per origin window: AT-matched windows (AT share within AT_TOLERANCE of
# the origin window's) and random ones, all MARGIN bases or more from every annotated site.
AT_MATCHED_PER_ORIGIN = 3
RANDOM_PER_ORIGIN = 3
AT_TOLERANCE = 0.0025
MARGIN = 2000

# The feature-file model: logistic regression on TRANSFORM of the values, standardised, with
# inverse L2 strength C.
C = 0.003
TRANSFORM = "log1p"

# The sequence model that `tandrel train` fits beside it, and the share of out-of-fold
# background a sequence model's threshold calls.
SEQUENCE_C = 0.1
BACKGROUND_CALL_SHARE = 0.03

# `tandrel train`: folds when the origins carry no chromosome grouping, and the seed of
# every random choice.
FOLDS = 5
SEED = 1

# S. pombe: longer windows, one AT-matched window per origin window (the genome outside the
# origins holds few windows as AT-rich as the richest islands), an AT-matched pair counted
# only within SPOM_AT_PAIR_LIMIT, and the island model's C.
SPOM_LENGTHS = (300, 500, 800, 1000)
SPOM_AT_MATCHED_PER_ORIGIN = 1
SPOM_AT_PAIR_LIMIT = 0.01
SPOM_SEQUENCE_C = 0.01
