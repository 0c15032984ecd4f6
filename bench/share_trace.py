#!/usr/bin/env python3
"""Sums up a trace of the slow share (tessaro_slow_share -T TRACE).

    bench/share_trace.py TRACE [BUCKET_MS]

Each line of TRACE is one request: when it came and when it was answered
(microseconds), the caller's thread, its kind and its path. Printed: the
span and the requests by kind; the caller's threads and how much of their
time they had a request at the share; the requests in flight and the
folders whose drawings were being served, per BUCKET_MS (10) milliseconds;
the most lookups of one folder's names that were served at once; and the
time between one thread's requests, from the answer to the next request
(the caller's own time, and any wait in it), by pair of kinds.
"""
import collections
import sys


def load(name):
    rows = []
    with open(name) as trace:
        for line in trace:
            came, answered, caller, kind, path = line.rstrip("\n").split(" ", 4)
            rows.append((float(came), float(answered), int(caller), kind, path))
    return rows


def folder_of(path):
    return path.rsplit("/", 1)[0]


def is_drawing(path):
    return path.lower().endswith(".znf")


def per_bucket(rows, bucket):
    """Requests in flight (mean) and folders with drawings served, per bucket."""
    end = max(r[1] for r in rows)
    count = int(end // bucket) + 1
    busy = [0.0] * count
    folders = [set() for _ in range(count)]
    for came, answered, _, _, path in rows:
        if is_drawing(path):
            folders[int(came // bucket)].add(folder_of(path))
        t = came
        while t < answered:
            k = int(t // bucket)
            step = min(answered, (k + 1) * bucket)
            busy[k] += step - t
            t = step
    return [b / bucket for b in busy], [len(f) for f in folders]


def most_at_once(rows, kind):
    """For each folder, the most requests of `kind` for its drawings at once."""
    events = collections.defaultdict(list)
    for came, answered, _, k, path in rows:
        if k == kind and is_drawing(path):
            events[folder_of(path)] += [(came, 1), (answered, -1)]
    most = []
    for marks in events.values():
        marks.sort()
        now = top = 0
        for _, step in marks:
            now += step
            top = max(top, now)
        most.append(top)
    return sorted(most)


def gaps(rows):
    """The time between a thread's answer and its next request, by kinds."""
    by_caller = collections.defaultdict(list)
    for row in rows:
        # Releases are sent by the kernel after the close has returned.
        if row[3] not in ("release", "releasedir"):
            by_caller[row[2]].append(row)
    pairs = collections.defaultdict(list)
    for calls in by_caller.values():
        calls.sort()
        for a, b in zip(calls, calls[1:]):
            pairs[(a[3], b[3])].append(b[0] - a[1])
    return by_caller, pairs


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: bench/share_trace.py TRACE [BUCKET_MS]")
    rows = load(sys.argv[1])
    if not rows:
        sys.exit("the trace is empty")
    bucket = float(sys.argv[2]) * 1000 if len(sys.argv) == 3 else 10000.0
    kinds = collections.Counter(r[3] for r in rows)
    print(f"{len(rows)} requests in {max(r[1] for r in rows) / 1000:.1f} ms: "
          + " ".join(f"{k} {n}" for k, n in sorted(kinds.items())))
    by_caller, pairs = gaps(rows)
    served = sum(r[1] - r[0] for calls in by_caller.values() for r in calls)
    spans = sum(calls[-1][1] - calls[0][0] for calls in by_caller.values())
    print(f"{len(by_caller)} caller threads, each at the share {served / spans:.2f} of its time")
    in_flight, folders = per_bucket(rows, bucket)
    print(f"per {bucket / 1000:g} ms, requests in flight: " + " ".join(f"{x:.1f}" for x in in_flight))
    print(f"per {bucket / 1000:g} ms, folders whose drawings were served: " + " ".join(map(str, folders)))
    print("most lookups of one folder's drawings at once, by folder:", most_at_once(rows, "lookup-or-stat"))
    print("between a thread's requests (us, median and 90th percentile; sum in ms):")
    for (a, b), times in sorted(pairs.items(), key=lambda item: -sum(item[1]))[:8]:
        times.sort()
        print(f"  {a} -> {b}: {len(times)}, {times[len(times) // 2]:.0f} / {times[int(len(times) * 0.9)]:.0f}, "
              f"{sum(times) / 1000:.0f} ms")


main()
