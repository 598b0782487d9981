#!/usr/bin/env python3
"""Reads a generated .clangd as YAML documents and checks the managed block's flags.

Usage: check_clangd_yaml.py FILE DOCUMENTS ADD_JSON. Prints "ok" or what differs.
"""
import json
import sys

import yaml

path, documents, add = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
with open(path, encoding="utf-8") as f:
    loaded = list(yaml.safe_load_all(f))
if len(loaded) != documents:
    print("documents: %d" % len(loaded))
    sys.exit(1)
block = loaded[-1]["CompileFlags"]
if block.get("Compiler") != "clang-cl":
    print("compiler: %r" % block.get("Compiler"))
    sys.exit(1)
if block.get("Add") != add:
    print("add: %r" % block.get("Add"))
    sys.exit(1)
print("ok")
