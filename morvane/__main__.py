import sys

from morvane.launcher import main

sys.exit(main())
