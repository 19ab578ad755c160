"""The DNA alphabet of the training tools, defined once: the IUPAC codes, the complement and
the ARS consensus sequence (ACS) of S. cerevisiae origins."""

# Each IUPAC letter of a motif as the bases it stands for.
IUPAC = {"A": "A", "C": "C", "G": "G", "T": "T", "W": "AT", "S": "CG", "R": "AG", "Y": "CT",
         "K": "GT", "M": "AC", "N": "ACGT"}
COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A"}
_COMPLEMENT_TABLE = str.maketrans("ACGT", "TGCA")

# The 11-base core of the ACS on its T-rich strand; ORC binds it, and the B elements lie 3'
# of it on that strand.
ACS_CORE = "WTTTAYRTTTW"
# The core as sets of bases per position, on the T-rich strand and on the other one.
ACS_CORE_BASES = tuple(IUPAC[c] for c in ACS_CORE)
ACS_CORE_BASES_REVERSE = tuple("".join(sorted(COMPLEMENT[b] for b in s))
                               for s in reversed(ACS_CORE_BASES))


def reverse_complement(seq):
    """The other strand of an upper-case sequence, read 5' to 3' (letters other than A, C,
    G, T stay as they are)."""
    return seq.translate(_COMPLEMENT_TABLE)[::-1]
