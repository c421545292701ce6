#!/usr/bin/env python3
"""Lists the GoogleTest tests each ctest entry of a build runs, one "<entry> <test>" a line.

    scripts/list-test-names.py [BUILD_DIR]        (default: build/)

Each entry's command is run with --gtest_list_tests in the entry's environment, so the
list shows what ctest runs, however the tests are grouped into programs. Diff the lists
of two builds to see that a change of the build kept every test. It also checks that
every test of every test program is run by some entry; a test that none runs is listed
as "<program> (run by no entry) <test>" and makes the exit status 1.
"""
import json
import os
import subprocess
import sys


def gtest_names(command, env):
    out = subprocess.run(command + ["--gtest_list_tests"], env=env, capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{out.stderr}")
    names, suite = [], None
    for line in out.stdout.splitlines():
        line = line.split("#")[0].rstrip()
        if not line:
            continue
        if not line.startswith(" "):
            suite = line.strip()
        elif suite:
            names.append(suite + line.strip())
    # GoogleTest lists every test of a shard's entry but runs every total-th from its index on.
    if "GTEST_TOTAL_SHARDS" in env and "GTEST_SHARD_INDEX" in env:
        total, index = int(env["GTEST_TOTAL_SHARDS"]), int(env["GTEST_SHARD_INDEX"])
        names = [name for i, name in enumerate(names) if i % total == index]
    return names


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    show = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    lines, run_by_entries, programs = [], {}, {}
    for test in json.loads(show.stdout)["tests"]:
        env = dict(os.environ)
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(item.split("=", 1) for item in prop["value"])
        command = test["command"]
        names = gtest_names(command, env)
        lines += [f"{test['name']} {name}" for name in names]
        program = next(c for c in command if os.path.isabs(c) and os.path.dirname(c).endswith("/tests"))
        if command[0] == program:
            programs.setdefault(program, env)
        run_by_entries.setdefault(program, set()).update(names)
    unrun = []
    for program, env in sorted(programs.items()):
        whole = {k: v for k, v in env.items() if k not in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX")}
        everything = gtest_names([program], whole)
        unrun += [f"{os.path.basename(program)} (run by no entry) {name}"
                  for name in everything if name not in run_by_entries[program]]
    for line in sorted(lines + unrun):
        print(line)
    return 1 if unrun else 0


if __name__ == "__main__":
    sys.exit(main())
