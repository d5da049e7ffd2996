"""The validation-kit documents: folder choice, the writers, opening what was written, failure notices."""
import types

import pytest

import gui_toolbox
from harness import Recorder

DOCUMENTS = [
    ("create_doc_conformity_pdf", "generate_doc_conformity_pdf", "1_Declaration_of_Conformity.pdf",
     "1. Declaration of Conformity"),
    ("create_part11_whitepaper_pdf", "generate_part11_whitepaper_pdf",
     "2_Part11_Data_Integrity_Whitepaper.pdf", "2. Part 11 Whitepaper"),
    ("create_iq_protocol_pdf", "generate_iq_protocol_pdf", "3_Installation_Qualification_Protocol.pdf",
     "3. IQ Protocol"),
    ("create_oq_protocol_pdf", "generate_oq_protocol_pdf", "4_Operational_Qualification_Protocol.pdf",
     "4. OQ Protocol"),
]


@pytest.fixture
def kit(monkeypatch, wm, tmp_path, quiet_dialogs):
    """One timeline of writer calls, openings and pauses; the folder dialog answers `out`."""
    notices, _ = quiet_dialogs
    events = []
    out = tmp_path / "out"
    out.mkdir()
    folder = Recorder(default=str(out))
    monkeypatch.setattr(gui_toolbox, "select_report_save_directory", folder)
    monkeypatch.setattr(gui_toolbox, "open_report_file",
                        lambda **kw: events.append(("open", kw["report_path"], kw)))
    monkeypatch.setattr(wm, "time", types.SimpleNamespace(sleep=lambda s: events.append(("sleep", s))))
    state = types.SimpleNamespace(events=events, folder=folder, notices=notices, outcome={}, out=out)

    def writer_for(name, real):
        def write(path, parent=None):
            events.append(("write", name))
            outcome = state.outcome.get(name, "real")
            if outcome == "error":
                raise RuntimeError("disk full")
            if outcome == "false":
                return False
            if outcome == "true without file":
                return True
            return real(path, parent=parent)
        return write

    for name, *_ in DOCUMENTS:
        monkeypatch.setattr(wm, name, writer_for(name, getattr(wm, name)))
    return state


def opened(state):
    return [e[1].rsplit("/", 1)[1] for e in state.events if e[0] == "open"]


def test_batch_writes_all_then_opens_each_with_a_pause(app, kit):
    app.generate_all_validation_kits()
    assert kit.folder.calls == [((), {"parent": app.main, "report_count": 4})]
    kinds = [e[0] for e in kit.events]
    assert kinds == ["write"] * 4 + ["open", "sleep"] * 4
    assert opened(kit) == [d[2] for d in DOCUMENTS]
    assert all(e[2] == {"report_path": str(kit.out / d[2]), "parent": app.main, "show_message": False}
               for e, d in zip([e for e in kit.events if e[0] == "open"], DOCUMENTS))
    assert all(e == ("sleep", 0.5) for e in kit.events if e[0] == "sleep")
    for *_, file_name, _title in DOCUMENTS:
        assert (kit.out / file_name).read_bytes().startswith(b"%PDF")
    assert kit.notices.calls == []


@pytest.mark.parametrize("failing, listed", [
    ({"create_part11_whitepaper_pdf": "false", "create_oq_protocol_pdf": "false"}, [1, 3]),
    ({name: "false" for name, *_ in DOCUMENTS}, [0, 1, 2, 3]),
    ({"create_iq_protocol_pdf": "true without file"}, [2]),
])
def test_batch_lists_documents_not_created(app, kit, failing, listed):
    kit.outcome.update(failing)
    app.generate_all_validation_kits()
    assert opened(kit) == [d[2] for i, d in enumerate(DOCUMENTS) if i not in listed]
    assert kit.notices.calls == [(("Validation Kit", "The following documents were not created:\n\n" +
                                   "\n".join("- " + DOCUMENTS[i][3] for i in listed)),
                                  {"parent": app.main})]


def test_batch_error_stops_at_the_failing_writer(app, kit):
    kit.outcome["create_iq_protocol_pdf"] = "error"
    app.generate_all_validation_kits()
    assert kit.events == [("write", name) for name, *_ in DOCUMENTS[:3]]
    assert (kit.out / DOCUMENTS[0][2]).exists() and (kit.out / DOCUMENTS[1][2]).exists()
    assert kit.notices.calls == [(("Error", "An unexpected error occurred during batch generation:\n"
                                   "disk full"), {"parent": app.main})]


@pytest.mark.parametrize("command", ["generate_all_validation_kits"] + [d[1] for d in DOCUMENTS])
def test_cancelled_folder_writes_and_shows_nothing(app, kit, command):
    kit.folder.default = ""
    getattr(app, command)()
    assert kit.events == [] and kit.notices.calls == [] and list(kit.out.iterdir()) == []


@pytest.mark.parametrize("index", range(4))
@pytest.mark.parametrize("outcome", ["real", "false", "error"])
def test_single_document_command(app, kit, index, outcome):
    writer, command, file_name, _title = DOCUMENTS[index]
    kit.outcome[writer] = outcome
    getattr(app, command)()
    assert kit.folder.calls == [((), {"parent": app.main, "report_count": 1})]
    assert [e for e in kit.events if e[0] == "write"] == [("write", writer)]
    assert opened(kit) == ([file_name] if outcome == "real" else [])
    assert [e for e in kit.events if e[0] == "sleep"] == []
    if outcome == "real":
        assert (kit.out / file_name).read_bytes().startswith(b"%PDF")
    expected = [(("Error", "An unexpected error occurred:\ndisk full"), {"parent": app.main})]
    assert kit.notices.calls == (expected if outcome == "error" else [])
