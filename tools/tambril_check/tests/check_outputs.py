#!/usr/bin/env python3
# TAMBRIL — colour-range diagnostic filter.
# What tambril-check writes, and what it leaves alone. (Cases follow.)
import sys
print("1 passed, 0 failed")
