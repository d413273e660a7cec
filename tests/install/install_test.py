#!/usr/bin/env python3
"""Checks the installed programs the way a user meets them.

InstalledTreeTest installs the build into a temporary prefix, moves the tree
elsewhere and runs the programs from there; it checks the files against
installed-files.txt and the menu entry and metainfo with the desktop's own
validators. DebPackageTest checks that the Debian package holds those files.

Environment: IMGSCALE_BUILD_DIR (the build folder), IMGSCALE_VERSION (the
project version), IMGSCALE_LIBDIR, IMGSCALE_CONFIG and IMGSCALE_PYTHON_MODULE
(what installed-files.txt's placeholders stand for; without the last, no
Python module was built); for DebPackageTest optionally IMGSCALE_DEB, a built
imgscale .deb to check, with the other packages beside it, instead of
building them from the build folder into a temporary folder.

    python3 install_test.py [InstalledTreeTest|DebPackageTest]"""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("IMGSCALE_BUILD_DIR", "")
VERSION = os.environ.get("IMGSCALE_VERSION", "")
# Sanitizer, fuzzing and debug builds are made without the hardening flags.
HARDENED = os.environ.get("IMGSCALE_HARDENED", "ON").upper() in ("ON", "1", "TRUE", "YES")
APP_ID = "org.imgscale.imgscale"
COPYRIGHT_FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
MAINTAINER = "imgscale developers <developers@imgscale.org>"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# Debian compresses these in the package; the plain install leaves them as they are.
COMPRESSED_IN_PACKAGE = re.compile(r"^share/(man/man1/[^/]+\.1|doc/[^/]+/changelog)$")
LIBDIR = os.environ.get("IMGSCALE_LIBDIR", "lib")
PYTHON_MODULE = os.environ.get("IMGSCALE_PYTHON_MODULE", "")
# The Python the module is built for: Debian's, whatever python3 runs this file.
DEBIAN_PYTHON = "/usr/bin/python3"
PYTHON_TESTS = os.path.join(HERE, "..", "python")


def promised_packages():
    """{package: sorted files} from installed-files.txt, placeholders filled in."""
    values = {"@LIBDIR@": LIBDIR, "@VERSION@": VERSION, "@CONFIG@": os.environ.get("IMGSCALE_CONFIG", ""),
              "@PYTHON_MODULE@": PYTHON_MODULE}
    packages, package = {}, None
    with open(os.path.join(HERE, "installed-files.txt"), encoding="utf-8") as listing:
        for line in (line.strip() for line in listing):
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                package = line.strip("[]")
                packages[package] = []
                continue
            for placeholder, value in values.items():
                line = line.replace(placeholder, value)
            packages[package].append(line)
    if not PYTHON_MODULE:
        del packages["python3-imgscale"]
    return {name: sorted(files) for name, files in packages.items()}


def promised_files():
    return sorted(name for files in promised_packages().values() for name in files)


def python_module_check(pythonpath, library_path, cli):
    """Runs the Python module's tests (tests/python) on the module found on
    `pythonpath`, loading libimgscale from `library_path`; the result."""
    environment = dict(os.environ, PYTHONPATH=pythonpath, LD_LIBRARY_PATH=library_path, IMGSCALE_CLI=cli,
                       PYTHONDONTWRITEBYTECODE="1")
    where = run([DEBIAN_PYTHON, "-c", "import imgscale; print(imgscale.__file__)"], env=environment)
    tests = run([DEBIAN_PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider", PYTHON_TESTS], env=environment)
    return where, tests


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def bmp_24(width, height, pixels):
    """A bottom-up 24-bit BMP of (b, g, r) pixels given row by row from the top."""
    stride = (width * 3 + 3) // 4 * 4
    rows = b"".join(bytes(c for x in range(width) for c in pixels[y][x]).ljust(stride, b"\0")
                    for y in reversed(range(height)))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def read_bmp_24(data):
    """(width, height, rows of (b, g, r) from the top) of a 24-bit BMP."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, bits
    stride = (width * 3 + 3) // 4 * 4
    rows = [[tuple(data[offset + y * stride + 3 * x:offset + y * stride + 3 * x + 3]) for x in range(width)]
            for y in range(abs(height))]
    return width, abs(height), rows if height < 0 else rows[::-1]


def elf_hardening(program):
    """The hardening features readelf finds in an ELF program, by name."""
    headers = run(["readelf", "--wide", "--file-header", "--program-headers", "--dynamic", program]).stdout
    symbols = run(["readelf", "--wide", "--dyn-syms", program]).stdout
    return {
        "pie": re.search(r"Type:\s+DYN", headers) is not None and re.search(r"FLAGS_1.*\bPIE\b", headers) is not None,
        "relro": re.search(r"^\s*GNU_RELRO\b", headers, re.M) is not None,
        "bindnow": re.search(r"\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", headers) is not None,
        "stack protector": "__stack_chk_fail" in symbols,
        "fortify": re.search(r"\b__\w+_chk\b", symbols.replace("__stack_chk_fail", "")) is not None,
    }


def elf_sections(program):
    listing = run(["readelf", "--wide", "--section-headers", program]).stdout
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", listing, re.M))


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="imgscale-install-")
        staged = os.path.join(cls.work, "staged")
        installed = run(["cmake", "--install", BUILD_DIR, "--prefix", staged])
        if installed.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + installed.stdout + installed.stderr)
        # Moved after installing: nothing may depend on the prefix it was installed to.
        cls.prefix = os.path.join(cls.work, "moved", "prefix")
        os.makedirs(os.path.dirname(cls.prefix))
        os.rename(staged, cls.prefix)
        cls.elsewhere = os.path.join(cls.work, "elsewhere")
        os.makedirs(cls.elsewhere)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_installs_exactly_the_promised_files(self):
        found = sorted(os.path.relpath(os.path.join(folder, name), self.prefix)
                       for folder, _, names in os.walk(self.prefix) for name in names)
        self.assertEqual(found, promised_files())

    def test_cli_prints_the_version_from_another_folder(self):
        result = run([self.path("bin/imgscale-cli"), "--version"], cwd=self.elsewhere)
        self.assertEqual((result.returncode, result.stdout), (0, f"imgscale-cli {VERSION}\n"), result.stderr)

    def test_cli_resizes_a_picture_from_the_moved_prefix(self):
        source = [[(10, 20, 30), (40, 50, 60), (70, 80, 90)],
                  [(100, 110, 120), (130, 140, 150), (160, 170, 180)]]
        with open(os.path.join(self.elsewhere, "in.bmp"), "wb") as picture:
            picture.write(bmp_24(3, 2, source))
        result = run([self.path("bin/imgscale-cli"), "resize", "in.bmp", "out.bmp", "--method", "nearest",
                      "--size", "6x4"], cwd=self.elsewhere)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("3x2 -> 6x4 nearest "), result.stdout)
        with open(os.path.join(self.elsewhere, "out.bmp"), "rb") as picture:
            width, height, rows = read_bmp_24(picture.read())
        self.assertEqual((width, height), (6, 4))
        self.assertEqual(rows, [[source[y // 2][x // 2] for x in range(6)] for y in range(4)])

    def test_window_program_starts_from_the_moved_prefix(self):
        # Without a display it only reports that in one line, but by then it
        # has loaded every library it links against.
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        result = run([self.path("bin/imgscale")], cwd=self.elsewhere, env=environment)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("no display", result.stderr)

    @unittest.skipUnless(PYTHON_MODULE, "the build has no Python module")
    def test_python_module_passes_its_tests_from_the_moved_prefix(self):
        where, tests = python_module_check(self.path("lib/python3/dist-packages"), self.path(LIBDIR),
                                           self.path("bin/imgscale-cli"))
        self.assertEqual(where.returncode, 0, where.stderr)
        self.assertTrue(where.stdout.strip().startswith(self.prefix + "/"), where.stdout)
        self.assertEqual(tests.returncode, 0, tests.stdout + tests.stderr)
        self.assertRegex(tests.stdout, r"\d+ passed")

    @unittest.skipUnless(HARDENED, "this build is made without the hardening flags")
    def test_programs_are_built_with_the_hardening_flags(self):
        for program in ("imgscale", "imgscale-cli"):
            features = elf_hardening(self.path(f"bin/{program}"))
            self.assertEqual([name for name, present in features.items() if not present], [], program)

    def test_window_names_the_installed_menu_entry_as_its_desktop_file(self):
        # The entry's id, without ".desktop", as the window passes it to
        # QGuiApplication::setDesktopFileName: a string of the program's own.
        self.assertTrue(os.path.isfile(self.path(f"share/applications/{APP_ID}.desktop")))
        with open(self.path("bin/imgscale"), "rb") as program:
            self.assertIn(b"\0" + APP_ID.encode() + b"\0", program.read())

    def test_menu_entry_is_valid_and_opens_files(self):
        entry = self.path(f"share/applications/{APP_ID}.desktop")
        result = run(["desktop-file-validate", entry])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry, encoding="utf-8") as text:
            lines = text.read().splitlines()
        for line in ("Exec=imgscale %f", f"Icon={APP_ID}",
                     "Categories=Graphics;2DGraphics;RasterGraphics;Viewer;",
                     "MimeType=image/bmp;image/jpeg;image/gif;image/png;image/tiff;image/webp;"):
            self.assertIn(line, lines)
        for key in ("Name", "Name[zh_CN]", "Comment", "Comment[zh_CN]"):
            self.assertTrue(any(line.startswith(key + "=") and len(line) > len(key) + 1 for line in lines), key)

    def test_metainfo_is_valid_and_names_the_menu_entry(self):
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), f"{APP_ID}.desktop")
        self.assertEqual(component.find("releases/release").get("version"), VERSION)
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertEqual(component.findtext("metadata_license"), "CC0-1.0")

    def test_copyright_file_carries_the_mit_licence_of_the_source_tree(self):
        with open(self.path("share/doc/imgscale/copyright"), encoding="utf-8") as text:
            copyright_file = text.read()
        self.assertTrue(copyright_file.startswith(COPYRIGHT_FORMAT + "\n"), copyright_file[:200])
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+): *(.*)$", p, re.M)) for p in copyright_file.split("\n\n")]
        self.assertIn({"Files": "*", "Copyright": "2026 the imgscale developers", "License": "MIT"}, paragraphs)
        # The licence text in the package is the one at the root of the source tree, word for word.
        with open(os.path.join(HERE, "..", "..", "LICENSE"), encoding="utf-8") as text:
            licence = text.read()
        self.assertIn("MIT License", licence)
        terms = licence[licence.index("Permission is hereby granted"):]
        packaged = copyright_file[copyright_file.index("License: MIT\n Permission"):]
        packaged = "\n".join(line[1:] if line != " ." else "" for line in packaged.splitlines()[1:])
        self.assertEqual(packaged.split(), terms.split())

    def test_icons_have_the_sizes_of_their_folders(self):
        for size in ICON_SIZES:
            with open(self.path(f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"), "rb") as icon:
                head = icon.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n", size)
            self.assertEqual(struct.unpack(">II", head[16:24]), (size, size))
        svg = ElementTree.parse(self.path(f"share/icons/hicolor/scalable/apps/{APP_ID}.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        # The drawn 16-pixel icon is the window's own, byte for byte.
        window_icon = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "imgscale.png")
        with open(self.path(f"share/icons/hicolor/16x16/apps/{APP_ID}.png"), "rb") as icon, \
                open(window_icon, "rb") as own:
            self.assertEqual(icon.read(), own.read())

    def test_manual_pages_render_without_warnings_and_list_every_option(self):
        help_text = run([self.path("bin/imgscale-cli"), "--help"]).stdout
        options = set(re.findall(r"--[a-z][a-z-]*", help_text))
        self.assertIn("--threads", options)
        for page, must_show in (("imgscale-cli", options), ("imgscale", {"imgscale-cli(1)", "FILE"})):
            result = run(["man", "--warnings", "-E", "UTF-8", "-l", self.path(f"share/man/man1/{page}.1")],
                         env=dict(os.environ, MANWIDTH="200"))
            self.assertEqual((result.returncode, result.stderr), (0, ""), page)
            shown = re.sub(".\x08", "", result.stdout)        # drop the overstrikes of bold and underline
            self.assertIn(f"{page.upper()}(1)", shown)
            for text in must_show:
                self.assertIn(text, shown, page)
            self.assertIn(f"{page} {VERSION}", shown)


class DebPackageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="imgscale-deb-")
        self.deb = os.environ.get("IMGSCALE_DEB")
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        if not self.deb:
            made = run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", self.work])
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            self.deb = os.path.join(self.work, f"imgscale_{VERSION}_{arch}.deb")
        # The other packages of the same build lie beside it.
        self.debs = {name: os.path.join(os.path.dirname(self.deb), f"{name}_{VERSION}_{arch}.deb")
                     for name in promised_packages()}

    def tearDown(self):
        shutil.rmtree(self.work)

    def unpack(self, *packages):
        unpacked = os.path.join(self.work, "unpacked")
        for package in packages:
            extracted = run(["dpkg-deb", "--extract", self.debs[package], unpacked])
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
        return unpacked

    def test_each_package_holds_its_installed_files_under_usr(self):
        for package, promised in promised_packages().items():
            listing = run(["dpkg-deb", "--contents", self.debs[package]])
            self.assertEqual(listing.returncode, 0, listing.stderr)
            files = sorted(line.split()[5][len("./usr/"):] for line in listing.stdout.splitlines()
                           if not line.startswith("d"))
            expected = sorted(name + ".gz" if COMPRESSED_IN_PACKAGE.match(name) else name for name in promised)
            self.assertEqual(files, expected, package)

    def test_programs_are_hardened_and_stripped(self):
        unpacked = self.unpack(*promised_packages())
        objects = [("usr/bin/imgscale", True), ("usr/bin/imgscale-cli", True),
                   (f"usr/{LIBDIR}/libimgscale.so.{VERSION}", False)]
        if PYTHON_MODULE:
            objects.append((f"usr/lib/python3/dist-packages/{PYTHON_MODULE}", False))
        for program, executable in objects:
            path = os.path.join(unpacked, program)
            if HARDENED:
                features = elf_hardening(path)
                if not executable:
                    del features["pie"]  # a shared object is position-independent by nature
                    # The module's own code calls no fortified libc function.
                    if "dist-packages" in program:
                        del features["fortify"]
                self.assertEqual([name for name, present in features.items() if not present], [], program)
            sections = elf_sections(path)
            self.assertIn(".dynsym", sections, program)
            left = sorted(name for name in sections if name in (".symtab", ".comment", ".note") or
                          name.startswith(".debug"))
            self.assertEqual(left, [], program)

    def control(self, package, *fields):
        return {field: run(["dpkg-deb", "--field", self.debs[package], field]).stdout.strip() for field in fields}

    def test_control_has_version_and_library_dependencies(self):
        fields = self.control("imgscale", "Package", "Version", "Depends", "Maintainer")
        self.assertEqual(fields["Package"], "imgscale")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Maintainer"], MAINTAINER)
        for library in ("libc6", "libqt6widgets6", "libturbojpeg0", "libhwy1"):
            self.assertRegex(fields["Depends"], rf"(^|, ){library} \(>= ", fields["Depends"])
        # Qt loads the TIFF and WebP readers at run time.
        self.assertRegex(fields["Depends"], r"(^|, )qt6-image-formats-plugins(,|$)", fields["Depends"])

    def test_library_packages_depend_on_each_other_and_declare_the_soname(self):
        library = self.control("libimgscale0", "Version", "Depends", "Section", "Maintainer")
        self.assertEqual((library["Version"], library["Section"], library["Maintainer"]), (VERSION, "libs", MAINTAINER))
        for dependency in ("libc6", "libtbb12", "libhwy1"):
            self.assertRegex(library["Depends"], rf"(^|, ){dependency} \(>= ", library["Depends"])
        self.assertNotIn("qt6", library["Depends"])
        development = self.control("libimgscale-dev", "Depends", "Section")
        self.assertEqual(development, {"Depends": f"libimgscale0 (= {VERSION})", "Section": "libdevel"})
        control = os.path.join(self.work, "control")
        self.assertEqual(run(["dpkg-deb", "--control", self.debs["libimgscale0"], control]).returncode, 0)
        with open(os.path.join(control, "shlibs"), encoding="utf-8") as shlibs:
            self.assertEqual(shlibs.read().strip(), f"libimgscale 0 libimgscale0 (>= {VERSION})")
        with open(os.path.join(control, "triggers"), encoding="utf-8") as triggers:
            self.assertEqual(triggers.read().strip(), "activate-noawait ldconfig")
        self.assertFalse(os.path.exists(os.path.join(control, "postinst")))

    @unittest.skipUnless(PYTHON_MODULE, "the build has no Python module")
    def test_python_package_depends_on_the_library_python_and_numpy_and_passes_its_tests(self):
        fields = self.control("python3-imgscale", "Depends", "Section")
        self.assertEqual(fields["Section"], "python")
        for dependency in (f"libimgscale0 (= {VERSION})", "python3-numpy", "python3 (>= 3."):
            self.assertIn(dependency, fields["Depends"])
        unpacked = self.unpack("imgscale", "libimgscale0", "python3-imgscale")
        where, tests = python_module_check(os.path.join(unpacked, "usr/lib/python3/dist-packages"),
                                           os.path.join(unpacked, "usr", LIBDIR),
                                           os.path.join(unpacked, "usr/bin/imgscale-cli"))
        self.assertEqual(where.returncode, 0, where.stderr)
        self.assertTrue(where.stdout.strip().startswith(unpacked + "/"), where.stdout)
        self.assertEqual(tests.returncode, 0, tests.stdout + tests.stderr)


if __name__ == "__main__":
    unittest.main()
