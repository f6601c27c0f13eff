#!/usr/bin/env python3
"""The six workloads of lua_bench's Script_<Name> benchmarks, written in Python with the same sizes.

Prints one line per workload, "<Name> <median ms>", the median of a few timed runs of one call.
Usage: peer.py [repetitions] [name ...]
"""
import statistics
import sys
import time

LOOP = 1000000
TABLE = 100000
CONCAT = 100000


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def bench_fib():
    return fib(27)


def bench_arithmetic(n=LOOP):
    s = 0
    for i in range(1, n + 1):
        s = s + i * 3 % 7 - i // 5
    return s


def bench_table_int_keys(n=TABLE):
    t = {}
    for i in range(1, n + 1):
        t[i] = i
    s = 0
    for i in range(1, n + 1):
        s = s + t[i]
    return s


def bench_table_string_keys(n=LOOP):
    t = {}
    s = 0
    for i in range(1, n + 1):
        t["alpha"] = i
        t["beta"] = t["alpha"] + 1
        t["gamma"] = t["beta"]
        s = s + t["gamma"]
    return s


def bench_concat(n=CONCAT):
    length = 0
    for i in range(1, n + 1):
        s = "item" + str(i) + ":" + str(i * 2)
        length = length + len(s)
    return length


class Counter:
    def __init__(self):
        self.value = 0

    def add(self, n):
        self.value = self.value + n
        return self.value


def bench_method_calls(n=LOOP):
    c = Counter()
    for _ in range(n):
        c.add(1)
    return c.value


WORKLOADS = [
    ("Fib", bench_fib),
    ("Arithmetic", bench_arithmetic),
    ("TableIntKeys", bench_table_int_keys),
    ("TableStringKeys", bench_table_string_keys),
    ("Concat", bench_concat),
    ("MethodCalls", bench_method_calls),
]


def median_ms(fn, repetitions):
    fn()  # warm-up
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def main(argv):
    repetitions = int(argv[1]) if len(argv) > 1 else 5
    wanted = set(argv[2:])
    for name, fn in WORKLOADS:
        if wanted and name not in wanted:
            continue
        print(f"{name} {median_ms(fn, repetitions):.2f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
