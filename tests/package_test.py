#!/usr/bin/env python3
"""Checks the install zip as the file manager reads it: the entries at its root,
the bytes and keys of pluginst.inf, and that its version is the one in both
modules' version resources (read from the modules inside the zip).

usage: package_test.py ZIP VERSION
"""
import struct
import sys
import unittest
import zipfile

ZIP_PATH = ""
VERSION = ""

RT_VERSION = 16


def pe_headers(image):
    """(machine, optional header magic, resource directory RVA, sections) of a PE image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    machine, section_count = struct.unpack_from("<HH", image, pe + 4)
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    sections = []
    for i in range(section_count):
        virtual_size, address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", image, optional + optional_size + 40 * i + 8)
        sections.append((address, max(virtual_size, raw_size), raw_offset))
    return machine, magic, resource_rva, sections


def section_names_and_symbol_count(image):
    """The section names (long ones read from the COFF string table) and the
    number of COFF symbols."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    section_count = struct.unpack_from("<H", image, pe + 6)[0]
    symbol_table, symbol_count = struct.unpack_from("<II", image, pe + 12)
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    headers = pe + 24 + optional_size
    names = []
    for i in range(section_count):
        raw = image[headers + 40 * i:headers + 40 * i + 8].rstrip(b"\0").decode("ascii")
        if raw.startswith("/") and symbol_table:
            start = symbol_table + 18 * symbol_count + int(raw[1:])
            raw = image[start:image.index(b"\0", start)].decode("ascii")
        names.append(raw)
    return names, symbol_count


def file_offset(sections, rva):
    for address, size, raw_offset in sections:
        if address <= rva < address + size:
            return rva - address + raw_offset
    raise ValueError(f"RVA {rva:#x} is in no section")


def version_resource(image):
    """The bytes of the first language of the first RT_VERSION resource."""
    _, _, resource_rva, sections = pe_headers(image)
    root = file_offset(sections, resource_rva)

    def first_entry(directory, wanted_id=None):
        named, ids = struct.unpack_from("<HH", image, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", image, directory + 16 + 8 * i)
            if wanted_id is None or (not name & 0x80000000 and name == wanted_id):
                return target
        raise ValueError("no version resource")

    names = root + (first_entry(root, RT_VERSION) & 0x7FFFFFFF)
    languages = root + (first_entry(names) & 0x7FFFFFFF)
    data = root + first_entry(languages)
    data_rva, size = struct.unpack_from("<II", image, data)
    start = file_offset(sections, data_rva)
    return image[start:start + size]


def version_nodes(block, offset=0):
    """One VS_VERSIONINFO-style node: (key, value bytes, is text, children, length)."""
    def aligned(position):
        return (position + 3) & ~3

    length, value_length, is_text = struct.unpack_from("<HHH", block, offset)
    key_end = offset + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[offset + 6:key_end].decode("utf-16-le")
    position = aligned(key_end + 2)
    value_bytes = value_length * 2 if is_text else value_length
    value = block[position:position + value_bytes]
    position = aligned(position + value_bytes)
    children = []
    while position < offset + length:
        child = version_nodes(block, position)
        children.append(child)
        position = aligned(position + child[4])
    return key, value, is_text, children, length


def read_version(image):
    """The fixed part's file and product versions as text, and the string table."""
    key, fixed, _, children, _ = version_nodes(version_resource(image))
    assert key == "VS_VERSION_INFO", key
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    assert signature == 0xFEEF04BD, hex(signature)

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, _, entries, _ in tables:
                for name, value, _, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP_PATH) as archive:
            cls.names = archive.namelist()
            cls.entries = {name: archive.read(name) for name in cls.names}

    def test_holds_the_two_modules_readme_and_inf_at_its_root(self):
        self.assertEqual(sorted(self.names),
                         ["pluginst.inf", "ravlet.wfx", "ravlet.wfx64", "readme.txt"])

    def test_modules_are_the_two_architectures(self):
        for name, machine, magic in [("ravlet.wfx", 0x14C, 0x10B), ("ravlet.wfx64", 0x8664, 0x20B)]:
            with self.subTest(name):
                self.assertEqual(pe_headers(self.entries[name])[:2], (machine, magic))

    def test_modules_carry_no_debug_sections_and_no_symbol_table(self):
        for name in ["ravlet.wfx", "ravlet.wfx64"]:
            with self.subTest(name):
                sections, symbol_count = section_names_and_symbol_count(self.entries[name])
                self.assertIn(".text", sections)
                self.assertIn(".rsrc", sections)
                self.assertEqual([section for section in sections
                                  if section.startswith((".debug", ".zdebug", "/"))], [])
                self.assertEqual(symbol_count, 0)

    def test_text_files_are_plain_ascii_with_crlf_and_no_byte_order_mark(self):
        for name in ["pluginst.inf", "readme.txt"]:
            with self.subTest(name):
                data = self.entries[name]
                self.assertFalse(data.startswith((b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff")))
                self.assertTrue(all(byte < 0x80 for byte in data), "non-ASCII byte")
                self.assertTrue(data.endswith(b"\r\n"))
                bare = data.replace(b"\r\n", b"")
                self.assertNotIn(b"\r", bare)
                self.assertNotIn(b"\n", bare)

    def test_inf_has_the_install_section_and_its_keys(self):
        lines = self.entries["pluginst.inf"].decode("ascii").split("\r\n")[:-1]
        self.assertEqual(lines[0], "[plugininstall]")
        keys = [line.split("=", 1)[0] for line in lines[1:]]
        self.assertEqual(sorted(keys), ["defaultdir", "description", "file", "type", "version"])
        values = dict(line.split("=", 1) for line in lines[1:])
        for key, expected in [("type", "wfx"), ("file", "ravlet.wfx"), ("defaultdir", "ravlet"),
                              ("version", VERSION)]:
            with self.subTest(key):
                self.assertEqual(values[key], expected)
        self.assertTrue(values["description"].strip())
        self.assertNotIn(";", values["description"])

    def test_inf_version_is_both_modules_version_resource(self):
        inf = self.entries["pluginst.inf"].decode("ascii").split("\r\n")
        version = next(line.split("=", 1)[1] for line in inf if line.startswith("version="))
        for name in ["ravlet.wfx", "ravlet.wfx64"]:
            with self.subTest(name):
                file_version, product_version, strings = read_version(self.entries[name])
                self.assertEqual(strings.get("FileVersion"), version)
                self.assertEqual(strings.get("ProductVersion"), version)
                self.assertEqual(file_version, version)
                self.assertEqual(product_version, version)
                self.assertEqual(strings.get("OriginalFilename"), name)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: package_test.py ZIP VERSION")
    ZIP_PATH, VERSION = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
