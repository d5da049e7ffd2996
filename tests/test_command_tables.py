"""The menu and toolbar tables of the seven tabs and the OECD test catalogue behind two of them."""
import logging

import customtkinter as ctk
import pytest

import command_glyphs
import gui_toolbox
import sheet_grid
from harness import Recorder

# number, title, category, icon, maker, analysis; maker and analysis are None for greyed tests.
CATALOGUE = [
    ("201", "Freshwater Alga and Cyanobacteria, Growth Inhibition Test", "aquatic", "create_algae",
     "make_algae_sheet", "algaeEstimation"),
    ("202", "Daphnia sp. Acute Immobilisation Test", "aquatic", "create_daphnia_202",
     "make_oecd202_sheet", "daphniaAcuteEstimation"),
    ("203", "Fish, Acute Toxicity Test", "aquatic", "create_fish_203", "make_oecd203_sheet",
     "fishAcuteEstimation"),
    ("210", "Fish, Early-life Stage Toxicity Test", "aquatic", "create_fish_210",
     "make_oecd210_sheet", "fishElsEstimation"),
    ("211", "Daphnia magna Reproduction Test", "aquatic", "create_daphnia_211",
     "make_oecd211_sheet", "daphniaReproEstimation"),
    ("221", "Lemna sp. Growth Inhibition Test", "aquatic", "create_lemna_221", None, None),
    ("218", "Sediment-Water Chironomid Toxicity Using Spiked Sediment", "benthic",
     "create_chironomid_218", None, None),
    ("219", "Sediment-Water Chironomid Toxicity Using Spiked Water", "benthic",
     "create_chironomid_219", None, None),
    ("207", "Earthworm, Acute Toxicity Tests", "terrestrial", "create_earthworm_207",
     "make_oecd207_sheet", "earthwormAcuteEstimation"),
    ("213", "Honeybees, Acute Oral Toxicity Test", "terrestrial", "create_bee_213",
     "make_oecd213_sheet", "beeOralEstimation"),
    ("214", "Honeybees, Acute Contact Toxicity Test", "terrestrial", "create_bee_214",
     "make_oecd214_sheet", "beeContactEstimation"),
    ("237", "Honey Bee (Apis Mellifera) Larval Toxicity Test, Single Exposure", "terrestrial",
     "create_bee_larva_237", None, None),
    ("GD 239", "Honey Bee (Apis mellifera) Larval Toxicity Test, Repeated Exposure", "terrestrial",
     "create_bee_larva_239", None, None),
    ("245", "Honey Bee (Apis Mellifera L.), Chronic Oral Toxicity Test (10-Day Feeding)",
     "terrestrial", "create_bee_245", None, None),
    ("209", "Activated Sludge, Respiration Inhibition Test (Carbon and Ammonium Oxidation)",
     "sewage", "create_sludge_209", None, None),
]
# The menu prefixes of the two callers and the toolbar keys, separators included.
CREATE_PREFIXES = "13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30".split()
ENDPOINT_PREFIXES = "09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26".split()
OECD_TOOLBAR_KEYS = ("oecd_201 oecd_202 oecd_203 oecd_210 oecd_211 oecd_221 sep_benthic oecd_218 "
                     "oecd_219 sep_terrestrial oecd_207 oecd_213 oecd_214 oecd_237 oecd_GD_239 "
                     "oecd_245 sep_sewage oecd_209").split()
SEPARATOR_AT = {6, 9, 16}  # positions of the separators among the eighteen catalogue keys

SOON_TEXT = "This {} is under development and will be available in a future update."
BMD = "Benchmark Dose (BMD, BMDL)"


def op(name):
    return (name, (), {})


def run(analysis):
    return ("_call", (analysis,), {})


ASK = ("loadStudy", (), {"asksave": True})


def label(test):
    return f"{test[1]} (OECD {test[0]})"


def oecd_menu(kind, prefixes):
    """Expected (key, reached, state, notice title) rows of the catalogue's menu part."""
    rows, tests = [], iter(CATALOGUE)
    for i, prefix in enumerate(prefixes):
        if i in SEPARATOR_AT:
            rows.append(prefix + "sep")
            continue
        test = next(tests)
        target = test[4] if kind == "create" else test[5]
        if target:
            rows.append((prefix + label(test), op(target) if kind == "create" else run(target),
                         "normal", None))
        else:
            rows.append((prefix + label(test), None, "disabled", label(test)))
    return rows


def oecd_toolbar(kind):
    """Expected (key, reached, icon, tooltip, state, notice title) of the catalogue's toolbar part."""
    rows, tests = [], iter(CATALOGUE)
    for key in OECD_TOOLBAR_KEYS:
        if key.startswith("sep_"):
            rows.append(key)
            continue
        test = next(tests)
        target = test[4] if kind == "create" else test[5]
        if target:
            rows.append((key, op(target) if kind == "create" else run(target), test[3], label(test),
                         None, None))
        else:
            rows.append((key, None, test[3] + "_disabled", label(test) + " (Coming soon)",
                         "disabled", label(test)))
    return rows


def m(key, reached, state=None, notice=None):
    return (key, reached, state, notice)


def t(key, reached, icon, tooltip, state=None, notice=None):
    return (key, reached, icon, tooltip, state, notice)


MENUS = {
    "file_menu_items": [
        m("01Open Morvane Data", ASK), m("02Save As Morvane Data", op("saveasStudy")), "03sep",
        m("04Open Excel Data", op("importExcel")), m("05Save As Excel Data", op("exportExcel")),
        "06sep", m("07Open CSV Data", op("importCSV")), m("08Save As CSV Data", op("exportCSV")),
        "09sep", m("10Exit", op("quit"))],
    "enter_data_menu_items": [
        m("01Historical Data (Ex: OECD TG 471, 474, 488...)", op("make_historical_data_sheet")),
        "02sep", m("03Range-Finding Test Data", op("make_range_finding_sheet")), "04sep",
        m("05Count Data (Ex: OECD TG 471, 490 ...)", op("make_count_sheet")), "06sep",
        m("07Quantal Data (Ex: OECD TG 202, 203, 473, 474, 487...)", op("make_quantal_sheet")),
        "08sep",
        m("09Quantitative/Continuous Data (Ex: OECD TG 211, 489...)",
          op("make_quantitative_sheet")), "10sep",
        m("11Ordinal Data (Ex: Histopathology Severity, Clinical Signs, FOB...)",
          op("make_ordinal_sheet")), "12sep",
    ] + oecd_menu("create", CREATE_PREFIXES),
    "data_sheet_menu_items": [
        m("01Add Data Sheet", op("addSheet")), "02sep", m("03Remove Data Sheet", op("deleteSheet")),
        "04sep", m("05Copy Data Sheet", op("copySheet")), "06sep",
        m("07Rename Data Sheet", op("renameSheet")), "08sep",
        m("09Convert to Morvane Data", op("convert_to_morvane_data"))],
    "endpoint_menu_items": [
        m("01Definitive Test Concentration Selection", run("definitiveEstimation")), "02sep",
        m("03Point Estimates (LCx, ECx, LDx, ICx)", run("pointEstimation")), "04sep",
        m("05Hypothesis Tests (NOEC, LOEC)", run("HypothesisEstimation")), "06sep",
        m("07" + BMD, None, "disabled", (BMD, "analysis module")), "08sep",
    ] + oecd_menu("endpoint", ENDPOINT_PREFIXES),
    "statistics_menu_items": [
        m("01Descriptive Statistics (Basic summaries by dose group)",
          run("descriptive_statistics")), "02sep",
        m("03Control Chart (Historical Data)", run("control_chart")), "04sep",
        m("05Correlation (Pearson, Spearman, Kendall tau-b)", run("correlation_analysis")),
        m("06Regression (Linear and nonlinear models)", run("regression_analysis")), "07sep",
        m("08Two Group Comparisons (Student's t-test, Mann-Whitney U Test)",
          run("two_group_comparison")),
        m("09Multiple Group Comparisons (One-Way ANOVA, Kruskal-Wallis, etc.)",
          run("multi_group_comparison")),
        m("10Frequency Analysis (Fisher's Exact/Chi-square)", run("frequency_analysis")), "11sep",
        m("12Dose-Response Trend Analysis (CA, Rao-Scott CA, JT, Linear Contrast F-test)",
          run("trend_analysis")),
        m("13Trend-based Multiple Group Comparisons (Williams' test, Shirley' test)",
          run("trend_based_multiple_comparisons")), "14sep",
        m("15Two-Way ANOVA (Dose and one other factor, Type III, Dunnett, Steel)",
          run("two_way_anova")),
        m("16Repeated Measures ANOVA (Dunnett, Steel, Student's t-test, Mann-Whitney)",
          run("repeated_measures_anova"))],
    "glp_menu_items": [
        m("01Generate All Validation Kits (Batch)", op("generate_all_validation_kits"), "normal"),
        "02sep",
        m("031. Declaration of Conformity (PDF)", op("generate_doc_conformity_pdf"), "normal"),
        "032sep",
        m("042. Part 11 & Data Integrity Whitepaper (PDF)", op("generate_part11_whitepaper_pdf"),
          "normal"), "043sep",
        m("053. IQ (Installation Qualification) Protocol (PDF)", op("generate_iq_protocol_pdf"),
          "normal"), "054sep",
        m("064. OQ (Operational Qualification) Protocol (PDF)", op("generate_oq_protocol_pdf"),
          "normal")],
    "help_menu_items": [
        m("01Visit Homepage", op("online_documentation")), "02sep",
        m("03Morvane Technical Supports", op("online_technical_supports")), "04sep",
        m("05Report a Bug", op("report_a_bug")), "06sep",
        m("07Suggest an Improvement", op("suggest_an_improvement")), "08sep",
        m("09Morvane User Manual (PDF)", op("open_user_manual")), "10sep",
        m("15Check for Updates..", op("install_updates")), "16sep",
        m("17Watermark Setup", op("open_watermark_setup"), "normal"), "18sep",
        m("19About", op("about"))],
}

TOOLBARS = {
    "file_toolbar_items": [
        t("Open Morvane", op("loadStudy"), "open_qvx", "Open Morvane Data"),
        t("Open Excel", op("importExcel"), "open_excel", "Open Excel Data"),
        t("Open CSV", op("importCSV"), "open_csv", "Open CSV Data"), "sep1",
        t("Save As Morvane", op("saveasStudy"), "save_qvx", "Save as Morvane"),
        t("Save As Excel", op("exportExcel"), "save_excel", "Save As Excel"),
        t("Save As CSV", op("exportCSV"), "save_csv", "Save As CSV")],
    "enter_data_toolbar_items": [
        t("Historical Data", op("make_historical_data_sheet"), "create_hcd", "Historical Data"),
        "sep_hcd",
        t("Range-Finding Test Data", op("make_range_finding_sheet"), "create_range_finding",
          "Range-Finding Test Data"), "sep_range",
        t("Count Data", op("make_count_sheet"), "create_count", "Count Data"), "sep_count",
        t("Quantal Data", op("make_quantal_sheet"), "create_quantal", "Quantal Data"),
        "sep_quantal",
        t("Quantitative/Continuous Data", op("make_quantitative_sheet"), "create_quantitative",
          "Quantitative/Continuous Data"), "sep_quant",
        t("Ordinal Data", op("make_ordinal_sheet"), "create_ordinal", "Ordinal Data"),
        "sep_aquatic",
    ] + oecd_toolbar("create"),
    "data_sheet_menu_toolbar_items": [
        t("Add Sheet", op("addSheet"), "add_sheet", "Add Data Sheet"), "sep_add",
        t("Remove Sheet", op("deleteSheet"), "remove_sheet", "Remove Data Sheet"), "sep_remove",
        t("Copy Sheet", op("copySheet"), "copy_sheet", "Copy Data Sheet"), "sep_copy",
        t("Rename Sheet", op("renameSheet"), "rename_sheet", "Rename Data Sheet"), "sep_rename",
        t("Convert to Morvane Data", op("convert_to_morvane_data"), "convert_morvane",
          "Convert to Morvane Data")],
    "endpoint_toolbar_items": [
        t("Definitive Test", run("definitiveEstimation"), "definitive_test",
          "Definitive Conc. Setting"), "sep_def",
        t("Point Estimates", run("pointEstimation"), "point", "Point Estimation"), "sep_point",
        t("Hypothesis Tests", run("HypothesisEstimation"), "hypothesis", "Hypothesis Tests"),
        "sep_hyp",
        t("Benchmark Dose", None, "benchmark_dose_disabled", BMD + " (Coming soon)", "disabled",
          (BMD, "analysis module")), "sep_bmd",
    ] + oecd_toolbar("endpoint"),
    "statistics_toolbar_items": [
        t("Descriptive Statistics", run("descriptive_statistics"), "descriptive",
          "Basic summaries by dose group"), "sep0",
        t("Control Chart", run("control_chart"), "control_chart",
          "Control Chart (Historical Data)"), "sep1",
        t("Correlation", run("correlation_analysis"), "correlation",
          "Correlation (Pearson, Spearman, Kendall tau-b)"),
        t("Regression", run("regression_analysis"), "regression",
          "Regression (Linear and nonlinear models)"), "sep2",
        t("Two Group Comparisons", run("two_group_comparison"), "two_group",
          "Two Group Comparisons (Student's t-test, Mann-Whitney U Test)"),
        t("Multiple Group Comparisons", run("multi_group_comparison"), "multi_group",
          "Multiple Group Comparisons (One-Way ANOVA, Kruskal-Wallis, etc.)"),
        t("Frequency Analysis", run("frequency_analysis"), "freq_comp",
          "Frequency Analysis (Fisher's Exact/Chi-square)"), "sep3",
        t("Dose-Response Trend Analysis", run("trend_analysis"), "trend",
          "Dose-Response Trend Analysis (CA, Rao-Scott CA, JT, Linear Contrast F-test)"),
        t("Trend-based Multiple Group Comparisons", run("trend_based_multiple_comparisons"),
          "trend_based", "Trend-based Multiple Group Comparisons (Williams' test, Shirley' test)"),
        "sep4",
        t("Two-Way ANOVA", run("two_way_anova"), "two_way_anova",
          "Two-Way ANOVA (Dose and one other factor, Type III, Dunnett, Steel)"),
        t("Repeated Measures ANOVA", run("repeated_measures_anova"), "repeated_anova",
          "Repeated Measures ANOVA (Dunnett, Steel, Student's t-test, Mann-Whitney)")],
    "glp_toolbar_items": [
        t("Generate All Kits", op("generate_all_validation_kits"), "glp_batch",
          "Generate All Validation Kits (Batch)", "normal"), "sep_batch",
        t("Declaration", op("generate_doc_conformity_pdf"), "glp_doc",
          "1. Declaration of Conformity", "normal"), "sep_doc",
        t("Part 11", op("generate_part11_whitepaper_pdf"), "glp_part11", "2. Part 11 Whitepaper",
          "normal"), "sep_part11",
        t("IQ Protocol", op("generate_iq_protocol_pdf"), "glp_iq", "3. IQ Protocol", "normal"),
        "sep_iq",
        t("OQ Protocol", op("generate_oq_protocol_pdf"), "glp_oq", "4. OQ Protocol", "normal")],
    "help_toolbar_items": [
        t("Homepage", op("online_documentation"), "homepage", "Visit Homepage"), "sep_home",
        t("Technical Supports", op("online_technical_supports"), "technical_supports",
          "Morvane Technical Supports"), "sep_support",
        t("Report a Bug", op("report_a_bug"), "report_bug", "Report a Bug"), "sep_bug",
        t("Suggest an Improvement", op("suggest_an_improvement"), "suggest_improvement",
          "Suggest an Improvement"), "sep_suggest",
        t("User Manual", op("open_user_manual"), "user_manual", "Read Morvane User Manual (PDF)"),
        "sep_manual",
        t("Check for Updates", op("install_updates"), "updates", "Check for Updates..."),
        "sep_updates",
        t("Watermark Setup", op("open_watermark_setup"), "watermark", "Watermark Setup", "normal"),
        "sep_watermark",
        t("About", op("about"), "about", "About")],
}

# Every operation an entry reaches, plus the launcher the analysis entries go through.
TARGETS = sorted({row[1][0] for rows in list(MENUS.values()) + list(TOOLBARS.values())
                  for row in rows if not isinstance(row, str) and row[1]})


class Stand:
    """A recording stand-in for one operation of the main window."""

    def __init__(self, name, log):
        self.name, self.log = name, log

    def __call__(self, *args, **kwargs):
        self.log.append((self.name, args, kwargs))


@pytest.fixture
def tables_app(app):
    """A main window whose every target records its calls; images are named markers."""
    app.images = {name: "img:" + name for name in command_glyphs.menu_toolbar_icon_names()}
    app.reached = []
    for name in TARGETS:
        setattr(app, name, Stand(name, app.reached))
    return app


def reached(app, command):
    app.reached.clear()
    command()
    assert len(app.reached) <= 1
    return app.reached[0] if app.reached else None


def notice_of(app, quiet_dialogs, entry):
    shown = quiet_dialogs[0].others["show_module_notice"]
    shown.calls.clear()
    entry["notice"]()
    [(args, kwargs)] = shown.calls
    assert args[0] is app.main and kwargs == {"tight": True}
    return args[1], args[2]


@pytest.mark.parametrize("name", MENUS)
def test_menu_table(tables_app, quiet_dialogs, name):
    app, expected = tables_app, MENUS[name]
    table = getattr(app, name)()
    assert list(table) == [row if isinstance(row, str) else row[0] for row in expected]
    assert sorted(table) == list(table)
    for row in expected:
        if isinstance(row, str):
            assert table[row] == {}
            continue
        key, target, state, notice = row
        entry = table[key]
        assert set(entry) == {"cmd"} | ({"state"} if state else set()) | (
            {"notice"} if notice else set()), key
        assert entry.get("state") == state, key
        assert reached(app, entry["cmd"]) == target, key
        if notice:
            title, module = notice if isinstance(notice, tuple) else (notice, "test guideline module")
            assert notice_of(app, quiet_dialogs, entry) == (title, SOON_TEXT.format(module))


@pytest.mark.parametrize("name", TOOLBARS)
def test_toolbar_table(tables_app, quiet_dialogs, name):
    app, expected = tables_app, TOOLBARS[name]
    table = getattr(app, name)()
    assert list(table) == [row if isinstance(row, str) else row[0] for row in expected]
    for row in expected:
        if isinstance(row, str):
            assert table[row] is None
            continue
        key, target, icon, tooltip, state, notice = row
        entry = table[key]
        assert set(entry) == {"cmd", "img", "tooltip"} | ({"state"} if state else set()) | (
            {"notice"} if notice else set()), key
        assert entry["tooltip"] == tooltip and entry.get("state") == state
        if icon.endswith("_disabled"):
            assert isinstance(entry["img"], ctk.CTkImage) and entry["img"] is app.images[icon]
        else:
            assert entry["img"] == "img:" + icon
        assert reached(app, entry["cmd"]) == target, key
        if notice:
            title, module = notice if isinstance(notice, tuple) else (notice, "test guideline module")
            assert notice_of(app, quiet_dialogs, entry) == (title, SOON_TEXT.format(module))


@pytest.mark.parametrize("name", ["statistics_menu_items", "endpoint_toolbar_items"])
def test_every_call_builds_new_tables_with_new_commands(tables_app, name):
    first, second = getattr(tables_app, name)(), getattr(tables_app, name)()
    assert first is not second and list(first) == list(second)
    for key, entry in first.items():
        if entry:
            assert entry["cmd"] is not second[key]["cmd"]
            assert reached(tables_app, entry["cmd"]) == reached(tables_app, second[key]["cmd"])


def test_missing_images_leave_entries_without_image(tables_app):
    del tables_app.images["control_chart"]
    tables_app.images["point"] = None
    assert tables_app.statistics_toolbar_items()["Control Chart"]["img"] is None
    assert tables_app.endpoint_toolbar_items()["Point Estimates"]["img"] is None


def test_greyed_icons_are_drawn_once_and_shared(tables_app, wm, monkeypatch):
    drawn = Recorder(default=None)
    real = wm.menu_toolbar_icon_disabled
    monkeypatch.setattr(wm, "menu_toolbar_icon_disabled", lambda n: drawn(n) or real(n))
    for _ in range(2):
        tables_app.enter_data_toolbar_items()
        tables_app.endpoint_toolbar_items()
    greyed = [test[3] for test in CATALOGUE if test[4] is None]
    assert sorted(args[0] for args, _ in drawn.calls) == sorted(greyed + ["benchmark_dose"])
    assert all(isinstance(tables_app.images[i + "_disabled"], ctk.CTkImage) for i in greyed)


def test_a_greyed_icon_that_fails_is_logged_once_and_left_out(tables_app, wm, monkeypatch, caplog):
    def draw(name):
        if name == "create_lemna_221":
            raise ValueError("no ink")
        return command_glyphs.menu_toolbar_icon_disabled(name)

    monkeypatch.setattr(wm, "menu_toolbar_icon_disabled", draw)
    with caplog.at_level(logging.ERROR):
        first = tables_app.enter_data_toolbar_items()
        second = tables_app.endpoint_toolbar_items()
    assert first["oecd_221"]["img"] is None and second["oecd_221"]["img"] is None
    assert tables_app.images["create_lemna_221_disabled"] is None
    failed = [r for r in caplog.records if "disabled toolbar icon" in r.getMessage()]
    assert [r.getMessage() for r in failed] == [
        "Could not draw disabled toolbar icon 'create_lemna_221': no ink"]
    assert failed[0].exc_info is None
    assert first["oecd_218"]["img"] is not None  # the other greyed icons are unaffected


def test_availability_is_read_from_the_object_at_each_call(tables_app):
    app = tables_app
    app.OECD_TESTS_OPEN = app.OECD_TESTS_OPEN + ("221",)
    app.OECD_TESTS_COMPLETE = ("202", "203")
    menu = app._oecd_test_menu_items("endpoint", 9)
    lemna = menu["14Lemna sp. Growth Inhibition Test (OECD 221)"]
    assert lemna["state"] == "normal" and "notice" not in lemna
    assert reached(app, lemna["cmd"]) is None  # available but with nothing to run
    bar = app._oecd_test_toolbar_items("create")
    assert bar["oecd_221"]["img"] == "img:create_lemna_221" and "state" not in bar["oecd_221"]
    alga = bar["oecd_201"]
    assert alga["state"] == "disabled" and alga["img"] is app.images["create_algae_disabled"]
    assert app._oecd_test_menu_on("221") and not app._oecd_test_menu_on("201")


def test_benchmark_dose_entries_when_complete(tables_app):
    app = tables_app
    app.BMD_COMPLETE = True
    row = app.endpoint_menu_items()["07" + BMD]
    button = app.endpoint_toolbar_items()["Benchmark Dose"]
    assert row["state"] == "normal" and button["state"] == "normal"
    assert button["img"] == "img:benchmark_dose" and button["tooltip"] == BMD
    assert reached(app, row["cmd"]) is None and reached(app, button["cmd"]) is None
    assert "benchmark_dose_disabled" not in app.images


@pytest.mark.parametrize("kind, maker, analysis, expected", [
    ("create", "MAKER", "algaeEstimation", "MAKER"),
    ("create", None, "algaeEstimation", None),
    ("endpoint", "MAKER", "algaeEstimation", run("algaeEstimation")),
    ("endpoint", "MAKER", "", None),
    ("endpoint", "MAKER", None, None),
])
def test_oecd_test_command(tables_app, kind, maker, analysis, expected):
    cmd = tables_app._oecd_test_command(kind, maker, analysis)
    if expected is None or expected == "MAKER":
        assert cmd == expected
    else:
        tables_app._call = Recorder("result")
        assert cmd() == "result"
        assert tables_app._call.calls == [(expected[1], {})]


def test_catalogue_rows_hold_the_maker_operations_of_the_object(tables_app):
    rows = tables_app._oecd_test_table()
    assert [r[:4] for r in rows] == [(c[2], c[0], c[1], c[3]) for c in CATALOGUE]
    assert [r[4] for r in rows] == [getattr(tables_app, c[4]) if c[4] else None for c in CATALOGUE]
    assert [r[5] for r in rows] == [c[5] for c in CATALOGUE]


def test_every_analysis_entry_reaches_the_grid_component(app, wm, monkeypatch):
    """Through the real launcher, each analysis name of the tables is one the grid offers."""
    app.images = {}
    app.setupTS()
    app.addSheet("Data", df=sheet_grid.blank_frame(), select=True)
    monkeypatch.setattr(gui_toolbox, "_show_passing_notice", Recorder())
    grid = app.sheets["Data"]
    names = []
    for table in ("endpoint_menu_items", "statistics_menu_items", "endpoint_toolbar_items",
                  "statistics_toolbar_items"):
        for entry in getattr(app, table)().values():
            if entry and entry.get("state") != "disabled" and entry["cmd"].args[1:]:
                grid.last_analysis = None
                entry["cmd"]()
                names.append(grid.last_analysis)
    assert None not in names
    assert set(names) == {row[1][1][0] for rows in (MENUS["endpoint_menu_items"],
                                                    MENUS["statistics_menu_items"])
                          for row in rows if not isinstance(row, str) and row[1]}
    assert set(names) <= sheet_grid.ANALYSIS_NAMES


def test_every_table_builds_against_the_real_class(app):
    """With no stand-ins, every entry holds the class's own operation it names."""
    app.images = {name: "img:" + name for name in command_glyphs.menu_toolbar_icon_names()}
    for name, rows in list(MENUS.items()) + list(TOOLBARS.items()):
        table = getattr(app, name)()
        for row in rows:
            if isinstance(row, str) or not row[1] or row[1] == ASK or row[1][0] == "_call":
                continue
            target = row[1][0]
            assert target in vars(type(app)), target
            assert table[row[0]]["cmd"] == getattr(app, target), (name, row[0])
