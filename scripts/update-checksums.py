#!/usr/bin/env python3
"""Re-records the golden output checksums after a deliberate output change.

Usage: scripts/update-checksums.py [build-dir]   (default: build)
Runs the checksum test with AACOUT_PRINT_CHECKSUMS=1 and rewrites the values
in tests/e2e/output_checksum_test.cpp.
"""
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
exe = os.path.join(build, "tests", "e2e_output_checksum_test")
out = subprocess.run([exe], env=dict(os.environ, AACOUT_PRINT_CHECKSUMS="1"),
                     capture_output=True, text=True).stdout
values = dict(re.findall(r'\{"([^"]+)", \.\.\., (0x[0-9a-f]+ull)\}', out))
if not values:
    sys.exit("no checksums printed by " + exe)
path = os.path.join(root, "tests", "e2e", "output_checksum_test.cpp")
text = open(path).read()
for name, value in values.items():
    text = re.sub(r'(\{"%s",[^}]*?, )0x[0-9a-f]+ull\}' % re.escape(name), r"\g<1>%s}" % value, text)
open(path, "w").write(text)
print("\n".join("%s %s" % kv for kv in values.items()))
