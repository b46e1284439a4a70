"""`python -m lbconf_cli` runs the `lbconf` command; it lives in `lbconf_tools.cli`."""
import sys

from lbconf_tools.cli import main

if __name__ == "__main__":
    sys.exit(main())
