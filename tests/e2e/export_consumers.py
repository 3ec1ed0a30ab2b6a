#!/usr/bin/python3
"""Reads the exports of quarnel-table back with the programs that consume them.

    export_consumers.py sample DIR COUNT
        writes DIR/sample.txt: COUNT addresses drawn from DIR/GEOLOC.DAT and,
        when there, DIR/GEOLOC6.DAT, half from each (both ends of blocks, the
        addresses beside them, reserved blocks, any address), one a line
    export_consumers.py CONSUMER DIR
        asks CONSUMER the country of every address of DIR/sample.txt and
        compares its answers with DIR/expected.txt, the output of
        `quarnel-table lookup` for the sample (reserved labels and "-": no
        country); prints "CONSUMER: N of N addresses agree with quarnel-table
        lookup" and exits 0, or prints the disagreements and exits 1.

    export_consumers.py world INPUTS DIR --bin BUILD [--count COUNT]
        makes in DIR (emptied first) what the consumers read, from the
        registry files delegated-*-latest of the folder INPUTS: the tables
        of BUILD/quarnel /6, their exports by BUILD/quarnel-table, last night's
        exports (of every other block), the sample of COUNT addresses
        (10,000 unless given), lookup's answers and the CSV read back; then
        asks every consumer (nft and ipset under `unshare -n`, skipped
        without it) and exits 1 when one disagrees: the same check as the
        end-to-end suite's, for other registry files

CONSUMER is one of mmdblookup, maxminddb, nginx, nft, ipset, iprange, csv.
The exports are those `quarnel-table export` wrote in DIR under their
default names; nft and ipset first load DIR/LAST.nft and DIR/LAST.ipset (an
export of other tables, as last night's) and then tonight's twice, and
need a network namespace of their own (run under `unshare -n`). iprange
reads IPv4 only: the IPv6 lists of the cidr folder are held to the table
with Python's ipaddress module instead. The csv consumer compares the
tables `quarnel /6` made from the CSV export, DIR/roundtrip/GEOLOC.DAT and
GEOLOC6.DAT, with the country blocks of DIR's tables.

The IPv6 addresses of the sample lie outside ::/96, ::ffff:0:0/96 and
2002::/16: in the MaxMind DB file those answer as the IPv4 address they
carry, which mmdblookup, maxminddb and nginx are asked for some IPv4
addresses of the sample.
"""

import ipaddress
import json
import os
import random
import socket
import subprocess
import sys
import time
from bisect import bisect_right
from concurrent.futures import ThreadPoolExecutor

RESERVED = {"PRIVATE", "LOCAL", "BROADCAST", "TEST", "LOOPBACK", "00", "RESERVED", ""}
# Per-process queries (one program run per address) take this many addresses.
PROCESS_QUERIES = 400
# nft reads the whole ruleset on every run: this many runs that must fail.
NFT_NEGATIVES = 20


# IPv6 addresses are numbered after every IPv4 address, so that the ranges
# of both families go in one sorted list.
IPV6 = 1 << 129
# The IPv6 prefixes that lead to the IPv4 tree in the MaxMind DB file.
IPV4_ALIASES = [ipaddress.IPv6Network(n) for n in ("::/96", "::ffff:0:0/96", "2002::/16")]


def number(text):
    address = ipaddress.ip_address(text)
    return int(address) + (IPV6 if address.version == 6 else 0)


def address_text(n):
    return str(ipaddress.IPv6Address(n - IPV6)) if n >= IPV6 else str(ipaddress.IPv4Address(n))


def read_table(path):
    """The (first, last, label) blocks of a table of either family, numbered as number() does."""
    blocks = []
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            if not line or line.startswith("#"):
                continue
            first, last, label = line.split("|")
            blocks.append((number(first), number(last), label))
    return blocks


def read_tables(directory):
    """The blocks of DIR/GEOLOC.DAT and, when there, DIR/GEOLOC6.DAT."""
    blocks = read_table(os.path.join(directory, "GEOLOC.DAT"))
    if os.path.exists(os.path.join(directory, "GEOLOC6.DAT")):
        blocks += read_table(os.path.join(directory, "GEOLOC6.DAT"))
    return blocks


def in_ipv4_alias(n):
    return n >= IPV6 and any(ipaddress.IPv6Address(n - IPV6) in net for net in IPV4_ALIASES)


def draw(rng, blocks, reserved, low, high):
    """An address of low..high near the blocks (or the reserved ones among them), or anywhere."""
    kind = rng.randrange(6)
    first, last, _ = rng.choice(reserved if kind == 4 and reserved else blocks)
    if kind == 0:
        return first
    if kind == 1:
        return last
    if kind == 2:
        return max(first - 1, low)
    if kind == 3:
        return min(last + 1, high)
    if kind == 4:
        return rng.randint(first, last)
    return rng.randint(low, high)


def write_sample(directory, count):
    rng = random.Random(23)
    blocks = read_table(os.path.join(directory, "GEOLOC.DAT"))
    families = [(blocks, 0, 2**32 - 1)]
    table6 = os.path.join(directory, "GEOLOC6.DAT")
    blocks6 = read_table(table6) if os.path.exists(table6) else []
    if blocks6:
        families.append((blocks6, IPV6, IPV6 + 2**128 - 1))
    reserved = [[b for b in family_blocks if b[2] in RESERVED] for family_blocks, _, _ in families]
    addresses = []
    while len(addresses) < count:
        family = len(addresses) % len(families)
        family_blocks, low, high = families[family]
        n = draw(rng, family_blocks, reserved[family], low, high)
        if not in_ipv4_alias(n):
            addresses.append(address_text(n))
    with open(os.path.join(directory, "sample.txt"), "w") as f:
        f.write("".join(a + "\n" for a in addresses))


def expected_answers(directory):
    sample = open(os.path.join(directory, "sample.txt")).read().split()
    answers = {}
    for line in open(os.path.join(directory, "expected.txt")).read().splitlines():
        address, label, _ = line.split(" ")
        answers[address] = None if label == "-" or label in RESERVED else label
    missing = [a for a in sample if a not in answers]
    if missing:
        sys.exit("quarnel-table lookup gave no answer for " + missing[0])
    return sample, answers


class Ranges:
    """Country by address from sorted, disjoint (first, last, country) ranges."""

    def __init__(self, ranges):
        self.ranges = sorted(ranges)
        self.starts = [r[0] for r in self.ranges]

    def country(self, address):
        n = number(address)
        k = bisect_right(self.starts, n) - 1
        if k >= 0 and self.ranges[k][1] >= n:
            return self.ranges[k][2]
        return None


def network_range(text):
    net = ipaddress.ip_network(text, strict=True)
    offset = IPV6 if net.version == 6 else 0
    return int(net.network_address) + offset, int(net.broadcast_address) + offset


def family_of(address):
    return "v6" if ":" in address else "v4"


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def must(command, **kwargs):
    done = run(command, **kwargs)
    if done.returncode != 0:
        sys.exit(" ".join(command[:4]) + " failed: " + done.stderr.strip()[:2000])
    return done.stdout


def mapped_forms(address):
    """The IPv6 forms of an IPv4 address that a MaxMind DB file leads to it (none for an IPv6 address)."""
    if ":" in address:
        return []
    n = int(ipaddress.IPv4Address(address))
    return [str(ipaddress.IPv6Address((0xFFFF << 32) | n)), str(ipaddress.IPv6Address((0x2002 << 112) | (n << 80)))]


def consumer_mmdblookup(directory, sample):
    path = os.path.join(directory, "GEOLOC.mmdb")

    def ask(address):
        done = run(["mmdblookup", "--file", path, "--ip", address, "country", "iso_code"])
        if "Could not find an entry" in done.stdout + done.stderr:
            return None
        if done.returncode != 0 or '"' not in done.stdout:
            return "error: " + (done.stdout + done.stderr).strip()
        return done.stdout.split('"')[1]

    with ThreadPoolExecutor(4) as pool:
        answers = dict(zip(sample, pool.map(ask, sample)))
        # The IPv4-mapped and 6to4 forms of some addresses lead to the same record.
        extra = [(a, form) for a in sample[:PROCESS_QUERIES] for form in mapped_forms(a)]
        for (address, form), answer in zip(extra, pool.map(ask, [form for _, form in extra])):
            if answer != answers[address]:
                answers[address] = "%s (as %s: %s)" % (answers[address], form, answer)
    return answers


def consumer_maxminddb(directory, sample):
    import maxminddb

    path = os.path.join(directory, "GEOLOC.mmdb")
    with maxminddb.open_database(path) as reader:
        meta = reader.metadata()
        wanted = {
            "database_type": "Quarnel-Country",
            "ip_version": 6,
            "binary_format_major_version": 2,
            "binary_format_minor_version": 0,
            # The newer table's time.
            "build_epoch": max(
                int(os.stat(os.path.join(directory, name)).st_mtime)
                for name in ("GEOLOC.DAT", "GEOLOC6.DAT")
                if os.path.exists(os.path.join(directory, name))
            ),
        }
        for key, value in wanted.items():
            if getattr(meta, key) != value:
                sys.exit("metadata %s is %r, not %r" % (key, getattr(meta, key), value))
        if meta.record_size not in (24, 28, 32) or not meta.description.get("en"):
            sys.exit("metadata record_size %r description %r" % (meta.record_size, meta.description))
        # The smallest record size that holds every value of the tree.
        data_size = os.path.getsize(path) - meta.node_count * meta.record_size // 4 - 16
        smallest = next(s for s in (24, 28, 32) if meta.node_count + 16 + data_size < 2**s)
        if meta.record_size != smallest:
            sys.exit("record size %d where %d holds every value" % (meta.record_size, smallest))

        def ask(address):
            record = reader.get(address)
            return None if record is None else record["country"]["iso_code"]

        answers = {}
        for address in sample:
            answers[address] = ask(address)
            for form in mapped_forms(address):
                if ask(form) != answers[address]:
                    answers[address] = "%s (as %s: %s)" % (answers[address], form, ask(form))
    return answers


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def consumer_nginx(directory, sample):
    import http.client

    prefix = os.path.join(directory, "nginx")
    os.makedirs(prefix, exist_ok=True)
    port = free_port()
    module = "/usr/lib/nginx/modules/ngx_http_geoip2_module.so"
    with open(os.path.join(prefix, "nginx.conf"), "w") as f:
        f.write(
            f"""load_module {module};
daemon off;
master_process off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log;
events {{ worker_connections 16; }}
http {{
    access_log off;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    geoip2 {directory}/GEOLOC.mmdb {{
        $country default=- source=$arg_ip country iso_code;
    }}
    server {{
        listen 127.0.0.1:{port};
        keepalive_requests 1000000;
        location / {{ return 200 "$country\\n"; }}
    }}
}}
"""
        )
    # The server stops by itself after two minutes, whatever happens here.
    server = subprocess.Popen(
        ["timeout", "120", "nginx", "-p", prefix, "-c", os.path.join(prefix, "nginx.conf"), "-e", prefix + "/error.log"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )
    try:
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if server.poll() is not None or time.monotonic() > deadline:
                    server.kill()
                    log = prefix + "/error.log"
                    text = open(log).read() if os.path.exists(log) else ""
                    sys.exit("nginx did not start: " + (text + server.stderr.read().decode())[-2000:])
                time.sleep(0.05)
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        answers = {}
        for address in sample:
            connection.request("GET", "/?ip=" + address)
            response = connection.getresponse()
            body = response.read().decode().strip()
            answers[address] = None if body == "-" else body
        connection.close()
        return answers
    finally:
        server.terminate()
        server.wait(timeout=30)


def kernel_answers(sample, ranges_by_set, name_of):
    """Answers from the sets' contents, each address in at most one set."""
    ranges = sorted((a, b, name_of(set_name)) for set_name, set_ranges in ranges_by_set.items() for a, b in set_ranges)
    if all(before[1] < after[0] for before, after in zip(ranges, ranges[1:])):
        lookup = Ranges(ranges)
        return {address: lookup.country(address) for address in sample}
    # Some sets share addresses: which sets hold each address.
    by_address = {}
    for set_name, ranges in ranges_by_set.items():
        country = name_of(set_name)
        lookup = Ranges([(a, b, country) for a, b in ranges])
        for address in set(sample):
            if lookup.country(address) is not None:
                previous = by_address.get(address)
                by_address[address] = country if previous is None else previous + "+" + country
    return {address: by_address.get(address) for address in sample}


def consumer_nft(directory, sample, answers_expected):
    script = os.path.join(directory, "GEOLOC.nft")
    must(["nft", "-c", "-f", script])
    must(["nft", "-f", os.path.join(directory, "LAST.nft")])
    answers = None
    for load in range(2):
        must(["nft", "-f", script])
        listing = json.loads(must(["nft", "-j", "list", "table", "inet", "quarnel"]))
        ranges_by_set = {}
        for item in listing["nftables"]:
            if "set" not in item:
                continue
            ranges = []
            for element in item["set"].get("elem", []):
                if isinstance(element, str):
                    n = number(element)
                    ranges.append((n, n))
                elif "prefix" in element:
                    ranges.append(network_range("%s/%d" % (element["prefix"]["addr"], element["prefix"]["len"])))
                else:
                    a, b = element["range"]
                    ranges.append((number(a), number(b)))
            ranges_by_set[item["set"]["name"]] = ranges
        answers = kernel_answers(sample, ranges_by_set, lambda name: name.split("_")[1].upper())
        # nft get element for every address of a country, of its set, from
        # one script (each run of nft reads the whole ruleset first); it
        # stops at the first address not found, which is marked and left out.
        asked = [a for a in sample if answers_expected[a] is not None]
        queries = os.path.join(directory, "get.nft")
        while asked:
            with open(queries, "w") as f:
                for address in asked:
                    f.write(
                        "get element inet quarnel country_%s_%s { %s }\n"
                        % (answers_expected[address].lower(), family_of(address), address)
                    )
            done = run(["nft", "-f", queries])
            if done.returncode == 0:
                break
            line = int(done.stderr.split(":")[1]) if done.stderr.count(":") > 1 else 0
            if line < 1:
                sys.exit("nft -f " + queries + ": " + done.stderr[:2000])
            address = asked[line - 1]
            answers[address] = "not in its set by nft get element (load %d)" % (load + 1)
            asked = asked[line:]
        # Some addresses, one by one, of a set they are not in.
        countries = sorted({a for a in answers_expected.values() if a is not None})
        for address in sample[:NFT_NEGATIVES]:
            other = next(c for c in countries if c != answers_expected[address])
            set_name = "country_%s_%s" % (other.lower(), family_of(address))
            if run(["nft", "get", "element", "inet", "quarnel", set_name, "{ %s }" % address]).returncode == 0:
                answers[address] = "in %s by nft get element (load %d)" % (set_name, load + 1)
    return answers


def consumer_ipset(directory, sample, answers_expected):
    script = os.path.join(directory, "GEOLOC.ipset")
    must(["ipset", "restore", "-f", os.path.join(directory, "LAST.ipset")])
    answers = None
    for load in range(2):
        must(["ipset", "restore", "-f", script])
        ranges_by_set = {}
        for line in must(["ipset", "save"]).splitlines():
            words = line.split()
            if words[0] == "create":
                ranges_by_set.setdefault(words[1], [])
            elif words[0] == "add":
                ranges_by_set.setdefault(words[1], []).append(network_range(words[2]))
        leftovers = [name for name in ranges_by_set if name.endswith("-new")]
        if leftovers:
            sys.exit("sets left under their temporary names: " + " ".join(leftovers))
        # Sets of last night's countries that tonight's file does not name
        # keep their members: only tonight's sets count.
        tonight = {w.split()[1] for w in open(script) if w.startswith("create ") and not w.split()[1].endswith("-new")}
        ranges_by_set = {name: ranges for name, ranges in ranges_by_set.items() if name in tonight}
        answers = kernel_answers(sample, ranges_by_set, lambda name: name.split("-")[1].upper())
        countries = sorted({a for a in answers_expected.values() if a is not None})
        for address in sample[:PROCESS_QUERIES]:
            expected = answers_expected[address]
            asked = expected if expected is not None else countries[0]
            set_name = "quarnel-%s-%s" % (asked.lower(), family_of(address))
            inside = run(["ipset", "test", set_name, address]).returncode == 0
            if inside != (expected is not None):
                answers[address] = "ipset test %s %s: %s (load %d)" % (set_name, address, inside, load + 1)
    return answers


def country_ranges(blocks):
    """The ranges of each country of the blocks (by its name in lower case), neighbours joined."""
    wanted = {}
    for first, last, label in blocks:
        if label in RESERVED:
            continue
        ranges = wanted.setdefault(label.lower(), [])
        if ranges and ranges[-1][1] + 1 == first:
            ranges[-1] = (ranges[-1][0], last)
        else:
            ranges.append((first, last))
    return wanted


def table_names(directory):
    """(family folder, table file) of the tables in DIR."""
    tables = [("ipv4", "GEOLOC.DAT")]
    if os.path.exists(os.path.join(directory, "GEOLOC6.DAT")):
        tables.append(("ipv6", "GEOLOC6.DAT"))
    return tables


def read_ipv4_list(path):
    """The ranges iprange reads from a CIDR list, and the length of its own fewest prefixes for them."""
    ranges = []
    for line in must(["iprange", "-j", path]).split():
        a, _, b = line.partition("-")
        ranges.append((number(a), number(b or a)))
    return ranges, len(must(["iprange", path]).split())


def read_ipv6_list(path):
    """The same for an IPv6 list, read with Python's ipaddress module."""
    ranges = []
    for line in open(path).read().split():
        first, last = network_range(line)
        if ranges and ranges[-1][1] + 1 == first:
            ranges[-1] = (ranges[-1][0], last)
        else:
            ranges.append((first, last))
    fewest = sum(
        len(list(ipaddress.summarize_address_range(ipaddress.IPv6Address(a - IPV6), ipaddress.IPv6Address(b - IPV6))))
        for a, b in ranges
    )
    return ranges, fewest


def consumer_iprange(directory, sample, answers_expected):
    found = []
    for family, table in table_names(directory):
        wanted = country_ranges(read_table(os.path.join(directory, table)))
        folder = os.path.join(directory, "cidr", family)
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if names != sorted(c + ".cidr" for c in wanted):
            sys.exit("cidr/%s holds %d files for %d countries" % (family, len(names), len(wanted)))
        for name in names:
            path = os.path.join(folder, name)
            country = name[: -len(".cidr")]
            ranges, fewest = (read_ipv4_list if family == "ipv4" else read_ipv6_list)(path)
            if ranges != wanted[country]:
                sys.exit("%s gives other ranges than the table has for %s" % (path, country.upper()))
            # The fewest prefixes, in address order.
            ours = open(path).read().split()
            if fewest != len(ours) or ours != sorted(ours, key=network_range):
                sys.exit("%s is not the fewest prefixes in address order" % path)
            found += [(a, b, country.upper()) for a, b in ranges]
    lookup = Ranges(found)
    return {address: lookup.country(address) for address in sample}


def consumer_csv(directory, sample, answers_expected):
    found = []
    for _, table in table_names(directory):
        blocks = [b for b in read_table(os.path.join(directory, table)) if b[2] not in RESERVED]
        again = read_table(os.path.join(directory, "roundtrip", table))
        if again != blocks:
            sys.exit("quarnel on the CSV export gives %d blocks in %s, not the table's %d" % (len(again), table, len(blocks)))
        found += again
    lookup = Ranges(found)
    return {address: lookup.country(address) for address in sample}


CONSUMERS = ["mmdblookup", "maxminddb", "nginx", "nft", "ipset", "iprange", "csv"]


def every_other_block(source, target):
    lines = [line for line in open(source, "rb").read().splitlines(keepends=True) if not line.startswith(b"#")]
    open(target, "wb").write(b"".join(lines[::2]))


def make_world(inputs, directory, build, count):
    """What the consumers read, in `directory`, from the registry files of `inputs`."""
    import glob
    import shutil

    quarnel = os.path.join(build, "quarnel")
    table_tool = os.path.join(build, "quarnel-table")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(os.path.join(directory, "roundtrip"))
    files = sorted(glob.glob(os.path.join(os.path.abspath(inputs), "delegated-*-latest")))
    if not files:
        sys.exit("no delegated-*-latest files in " + inputs)
    must([quarnel, "/R", "/6"] + files, cwd=directory)
    for format in ("mmdb", "nft", "ipset", "cidr", "csv"):
        must([table_tool, "export", format], cwd=directory)
    for table in ("GEOLOC.DAT", "GEOLOC6.DAT"):
        every_other_block(os.path.join(directory, table), os.path.join(directory, "LAST-" + table))
    for format in ("nft", "ipset"):
        must([table_tool, "export", format, "--table", "LAST-GEOLOC.DAT", "--table6", "LAST-GEOLOC6.DAT", "--out",
              "LAST." + format], cwd=directory)
    write_sample(directory, count)
    with open(os.path.join(directory, "sample.txt")) as sample, open(os.path.join(directory, "expected.txt"), "w") as out:
        done = subprocess.run([table_tool, "lookup"], stdin=sample, stdout=out, cwd=directory, timeout=300)
    if done.returncode > 1:
        sys.exit("quarnel-table lookup failed")
    shutil.copy(os.path.join(directory, "GEOLOC.csv"), os.path.join(directory, "roundtrip"))
    must([quarnel, "GEOLOC.csv", "/6"], cwd=os.path.join(directory, "roundtrip"))


def check_world(argv):
    import argparse

    ap = argparse.ArgumentParser(prog="export_consumers.py world")
    ap.add_argument("inputs")
    ap.add_argument("directory")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--count", type=int, default=10000)
    args = ap.parse_args(argv)
    directory = os.path.abspath(args.directory)
    make_world(args.inputs, directory, os.path.abspath(args.bin), args.count)
    namespaces = run(["unshare", "-n", "true"]).returncode == 0
    failed = False
    for consumer in CONSUMERS:
        command = [sys.executable, os.path.abspath(__file__), consumer, directory]
        if consumer in ("nft", "ipset"):
            if not namespaces:
                print("%s: skipped (unshare -n is not permitted here)" % consumer)
                continue
            command = ["unshare", "-n"] + command
        done = subprocess.run(command, capture_output=True, text=True, timeout=1800)
        sys.stdout.write(done.stdout + done.stderr)
        failed = failed or done.returncode != 0
    return 1 if failed else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "sample":
        write_sample(sys.argv[2], int(sys.argv[3]))
        return 0
    if len(sys.argv) > 1 and sys.argv[1] == "world":
        return check_world(sys.argv[2:])
    consumer, directory = sys.argv[1], os.path.abspath(sys.argv[2])
    sample, expected = expected_answers(directory)
    if consumer in ("mmdblookup", "maxminddb", "nginx"):
        answers = globals()["consumer_" + consumer](directory, sample)
    else:
        answers = globals()["consumer_" + consumer](directory, sample, expected)
    wrong = [a for a in sample if answers[a] != expected[a]]
    for address in wrong[:20]:
        print("%s: %s answers %s, quarnel-table lookup %s" % (address, consumer, answers[address], expected[address]))
    ipv6 = [a for a in sample if ":" in a]
    print(
        "%s: %d of %d addresses agree with quarnel-table lookup (IPv4 %d of %d, IPv6 %d of %d; %d with a country)"
        % (
            consumer,
            len(sample) - len(wrong),
            len(sample),
            len(sample) - len(ipv6) - len([a for a in wrong if ":" not in a]),
            len(sample) - len(ipv6),
            len(ipv6) - len([a for a in wrong if ":" in a]),
            len(ipv6),
            len([a for a in sample if expected[a] is not None]),
        )
    )
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
