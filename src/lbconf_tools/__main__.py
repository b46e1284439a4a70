"""`python -m lbconf_tools` runs the `lbconf` command."""
import sys

from .cli import main

sys.exit(main())
