#!/usr/bin/env python3
"""Checks of the benchmark's trace analysis and image files on small hand-made traces."""
import argparse
import json
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_bench  # noqa: E402


def entry(time_ms, direction, command, chars, kind="line"):
    """A trace entry of `chars` bytes; requests of different commands differ in their bytes."""
    content = command.encode().ljust(chars, b".")[:chars]
    return {"time_ms": time_ms, "dir": direction, "kind": kind, "bytes": content.hex().upper(), "command": command}


class TraceAnalysis(unittest.TestCase):
    def analyse(self, entries, paced=True, pause_before_start=True):
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False) as f:
            f.write("".join(json.dumps(e) + "\n" for e in entries))
        try:
            return run_bench.analyse_trace(f.name, paced, pause_before_start)
        finally:
            Path(f.name).unlink()

    def test_floor_counts_answered_exchanges_the_loggers_work_and_the_procedures_waits(self):
        trace = [
            entry(0, "in", "wake", 8, "wake"),
            entry(100, "in", "cFC_IDENTIFY", 8, "frame"),
            entry(116, "out", "cFC_IDENTIFY", 8, "frame"),
            entry(117, "in", "cFC_ENTER_BOOTLOADER", 8, "frame"),
            entry(118, "in", "cFC_IDENTIFY", 8, "frame"),  # the rebooting logger stays silent
            entry(430, "in", "data 0x0400", 139),
            entry(720, "out", "data 0x0400", 139),
            entry(721, "in", "data 0x03DF", 139),
            entry(1011, "out", "data 0x03DF", 139),
            entry(1511, "in", "cBL_START_APPLICATION 0x0000", 13),
        ]
        trace[6]["processing_ms"] = 7  # the logger programmed the first record for 7 ms
        result = self.analyse(trace)
        answered_chars = 16 + 2 * 278
        self.assertEqual(result["records"], 2)
        self.assertAlmostEqual(result["line_ms"], answered_chars * 10 * 1000 / 9600)
        self.assertAlmostEqual(result["waits_ms"], 100 + 1 + (8 + 200 + 100) + 500 + 4000)
        self.assertAlmostEqual(result["floor_ms"], result["line_ms"] + result["waits_ms"] + 7)
        self.assertEqual(result["turnaround_ms"], {"median": 1.0, "mean": 1.0, "worst": 1.0, "count": 1})
        # The logger's work is due time, not lateness: both records' answers came 290 ms on.
        line_of_record = 278 * 10 * 1000 / 9600
        late = [16 - 16 * 10 * 1000 / 9600, 290 - line_of_record - 7, 290 - line_of_record]
        self.assertAlmostEqual(result["lateness_ms"]["mean"], sum(late) / 3, places=2)
        unpaced = self.analyse(trace, paced=False)
        self.assertEqual(unpaced["floor_ms"], unpaced["waits_ms"] + 7)
        self.assertEqual(unpaced["lateness_ms"]["count"], 0)

    def test_verify_floor_counts_block_reads_and_has_no_pause_before_the_start(self):
        def read(time_ms, direction, address, chars):
            e = entry(time_ms, direction, "cBL_READ_MEMORY " + address, chars)
            e["bytes"] = (":0100" + address[2:]).encode().ljust(chars, b".").hex().upper()
            return e

        trace = [
            read(0, "in", "0x0060", 13),  # the information block, no image block
            read(160, "out", "0x0060", 139),
            read(161, "in", "0x0400", 13),
            read(320, "out", "0x0400", 139),
            read(321, "in", "0x03DF", 13),
            read(480, "out", "0x03DF", 139),
            entry(481, "in", "cBL_START_APPLICATION 0x0000", 13),
        ]
        result = self.analyse(trace, pause_before_start=False)
        self.assertEqual(result["records"], 2)
        self.assertEqual(result["turnaround_ms"]["count"], 1)
        self.assertAlmostEqual(result["line_ms"], 3 * 152 * 10 * 1000 / 9600)
        self.assertAlmostEqual(result["waits_ms"], 4000)

    def test_turnaround_only_between_consecutive_data_records(self):
        trace = [
            entry(0, "in", "cBL_ERASE 0x0000", 13),
            entry(10, "out", "cBL_ERASE 0x0000", 13),
            entry(15, "in", "data 0x0400", 139),
            entry(20, "out", "data 0x0400", 139),
            entry(22, "in", "data 0x0401", 139),
            entry(30, "out", "data 0x0401", 139),
            entry(35, "in", "data 0x0402", 139),
            entry(40, "out", "data 0x0402", 139),
        ]
        self.assertEqual(self.analyse(trace)["turnaround_ms"], {"median": 3.5, "mean": 3.5, "worst": 5.0, "count": 2})

    def test_a_late_answer_and_its_retry_add_nothing_to_the_floor(self):
        trace = [
            entry(0, "in", "data 0x0400", 139),
            entry(350, "out", "data 0x0400", 139),  # after the updater's read time-out
            entry(440, "in", "data 0x0400", 139),
            entry(730, "out", "data 0x0400", 139),
            entry(731, "in", "data 0x0401", 139),
            entry(1021, "out", "data 0x0401", 139),
        ]
        result = self.analyse(trace)
        self.assertEqual((result["records"], result["retries"]), (2, 1))
        self.assertAlmostEqual(result["floor_ms"], 2 * 278 * 10 * 1000 / 9600)
        self.assertEqual(result["turnaround_ms"]["worst"], 1.0)
        self.assertAlmostEqual(result["lateness_ms"]["worst"], 350 - 278 * 10 * 1000 / 9600, places=3)

    def test_the_converters_packets_give_each_answers_hold_and_change_nothing_else(self):
        def packet(time_ms, chars, sent):
            return {"time_ms": time_ms, "dir": "usb", "mode": "bootloader", "bytes": "5A" * chars, "sent": sent}

        trace = [
            entry(0, "in", "data 0x0400", 139),
            entry(290, "out", "data 0x0400", 139),
            entry(291, "in", "data 0x0401", 139),
            entry(581, "out", "data 0x0401", 139),
            entry(582, "in", "cFC_IDENTIFY", 8, "frame"),
            entry(592, "out", "cFC_IDENTIFY", 8, "frame"),
        ]
        without = self.analyse(trace)
        self.assertEqual(without["converter_hold_ms"]["count"], 0)
        trace[2:2] = [packet(290, 62, "full"), packet(290, 62, "full"), packet(306, 15, "timer")]
        trace[7:7] = [packet(581, 62, "full"), packet(581, 62, "full"), packet(585, 15, "timer")]
        trace.append(packet(600, 8, "timer"))
        held = self.analyse(trace)
        self.assertEqual(held.pop("converter_hold_ms"), {"median": 8, "mean": 9.333, "worst": 16, "count": 3})
        without.pop("converter_hold_ms")
        self.assertEqual(held, without)

    def test_latency_timers_are_a_list_of_0_to_255_ms(self):
        self.assertEqual(run_bench.latencies("0,1,16"), [0, 1, 16])
        for bad in ("", "256", "-1", "16ms"):
            with self.assertRaises((argparse.ArgumentTypeError, ValueError), msg=bad):
                run_bench.latencies(bad)

    def test_injected_faults_make_the_run_unusable(self):
        faulty = entry(0, "out", "data 0x0400", 139)
        faulty["faults"] = "drop"
        with self.assertRaises(RuntimeError):
            self.analyse([entry(0, "in", "data 0x0400", 139), faulty])


class ImageFiles(unittest.TestCase):
    def test_every_block_fits_and_the_vector_table_is_there_once(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "image.hex"
            run_bench.write_image(path, 2048)
            lines = path.read_text().splitlines()
        records = lines[8:-1]
        self.assertEqual(lines[-1], ":00000001FF")
        self.assertEqual(len(records), 2048)
        blocks = [int(line[3:7], 16) for line in records]
        self.assertEqual(len(set(blocks)), 2048)
        self.assertEqual(blocks.count(0x03DF), 1)
        for line in records:
            body = bytes.fromhex(line[1:])
            self.assertEqual((body[0], body[3], sum(body) & 0xFF), (64, 0, 0))


if __name__ == "__main__":
    unittest.main()
