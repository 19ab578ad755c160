"""The training library of the pelvex models (used by tools/models/*.py and `tandrel train`).

The tools sit beside the predictor package in the source tree and in an installed tree
alike (<root>/tools and <root>/package; installed, <root> is share/tandrel).  Importing this
package puts <root>/package on sys.path once, so that every module here imports
pelvex_domain, pelvex_features and pelvex_models as the embedded interpreter does, and
reads the domain constants from their one definition.

Entry scripts (tools/models, tools/dev, tools/docs) reach this package with one line, the
same in each, before their other imports:

    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tools/

and then take ROOT, PACKAGE_DIR and TOOLS_DIR from here rather than from their own place.
"""

import os
import sys

TOOLS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TOOLS_DIR)  # the checkout, or share/tandrel when installed
PACKAGE_DIR = os.path.join(ROOT, "package")

if PACKAGE_DIR not in sys.path:
    sys.path.insert(0, PACKAGE_DIR)
