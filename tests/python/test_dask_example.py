"""examples/dask_resize.py on a local Dask cluster of two worker processes,
listening on the loopback interface only, over a dozen small pictures."""
import os

import numpy
import pytest
from PIL import Image

import imgscale
from conftest import picture

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
distributed = pytest.importorskip("distributed")


def test_dask_example_resizes_every_picture_atomically(tmp_path, monkeypatch):
    # The worker processes import the example by name, as they would on a real cluster.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([EXAMPLES, os.environ.get("PYTHONPATH", "")]))
    monkeypatch.syspath_prepend(EXAMPLES)
    import dask_resize

    source, target = tmp_path / "pictures", tmp_path / "out"
    source.mkdir()
    pictures = {}
    for index in range(12):
        pixels = picture(10 + 3 * index, 17 + index, seed=index)
        name = f"picture-{index:02}.png"
        Image.fromarray(pixels).save(source / name)
        pictures[name] = pixels
    (source / "notes.txt").write_text("not a picture")

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, local_directory=str(tmp_path / "dask")) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        worker_pids = set(client.run(os.getpid, wait=True).values())
        written = dask_resize.resize_folder(client, str(source), str(target), timeout=120, scale=1.5,
                                            method="bicubic")
    assert len(worker_pids) == 2 and os.getpid() not in worker_pids

    assert sorted(os.path.basename(path) for path in written) == sorted(pictures)
    assert sorted(os.listdir(target)) == sorted(pictures)  # no temporary file left behind
    umask = os.umask(0o022)
    os.umask(umask)
    for name, pixels in pictures.items():
        # The mode of any new file, not the temporary file's owner-only one.
        assert os.stat(target / name).st_mode & 0o777 == 0o666 & ~umask, name
        with Image.open(target / name) as result:
            numpy.testing.assert_array_equal(numpy.asarray(result), imgscale.resize(pixels, scale=1.5,
                                                                                   method="bicubic"))


def test_a_task_failing_while_writing_leaves_the_old_file_and_no_partial_one(tmp_path, monkeypatch):
    monkeypatch.syspath_prepend(EXAMPLES)
    import dask_resize

    Image.fromarray(picture(4, 4)).save(tmp_path / "in.png")
    (tmp_path / "out.png").write_bytes(b"the previous result")

    def failing_save(self, out, *arguments, **options):
        out.write(b"half a picture")
        raise OSError("disk full")

    monkeypatch.setattr(Image.Image, "save", failing_save)
    with pytest.raises(OSError, match="disk full"):
        dask_resize.resize_file(str(tmp_path / "in.png"), str(tmp_path / "out.png"), size=(2, 2))
    assert sorted(os.listdir(tmp_path)) == ["in.png", "out.png"]
    assert (tmp_path / "out.png").read_bytes() == b"the previous result"
