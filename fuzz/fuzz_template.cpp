// libFuzzer harness for the design template reader: any bytes go to
// OpenTemplateBytes, and every lookup runs on whatever it accepted. Besides
// the sanitizers' findings, a broken promise of the reader aborts the run.
#include "generator/DesignTemplate.h"
#include "generator/TemplateInfo.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const QStringView ParamKeys[]{u"START",       u"MIDDLE",      u"END", u"FIELDDEFID", u"RESIZE",
                              u"OPTIMALSIZE", u"CUSTOMFILES", u"",    u"=",          u";"};

void checkParams(const QString &params)
{
    for (const QStringView key : ParamKeys) {
        const QString value = TemplateParam(params, key);
        require(value.size() <= params.size());
        require(!value.startsWith(u' ') && !value.endsWith(u' '));
    }
    // Keys taken from the text itself reach every branch of the search.
    for (qsizetype at = 0; at + 3 <= params.size() && at < 64; at += 7)
        TemplateParam(params, QStringView(params).sliced(at, 3));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv); // image format plugins
    // Pictures are decoded by Qt's own readers; keep a forged size from spending the run's memory there.
    QImageReader::setAllocationLimit(32);
    // Qt warns about many of the broken pictures; at thousands of inputs a second that is only noise.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One object across inputs, as in the program: each open must replace the previous one.
    static DesignTemplate design;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TemplateOpenResult opened = design.OpenTemplateBytes(bytes);
    require(opened.ok == (opened.failure == TemplateFailure::None));
    if (!opened.ok) {
        require(!opened.message.isEmpty());
        require(design.entryCount() == 0);
        require(design.FindEntryByKind(EntryKind::IndexPage) == -1);
        return 0;
    }

    require(design.entryCount() <= TemplateLayout::MaxEntries);
    require(design.entryCount() == qMax<int>(design.header().entryCount, 0));
    checkParams(design.header().params);

    for (int kind = FirstEntryKind - 1; kind <= LastEntryKind + 1; ++kind) {
        const int index = design.FindEntryByKind(static_cast<EntryKind>(kind));
        require(index >= -1 && index < design.entryCount());
        if (index >= 0)
            require(design.entries()[index].kind == kind);
    }
    for (int index = -1; index <= design.entryCount(); ++index) {
        const QByteArray block = design.EntryBlock(index);
        const QString text = design.EntryText(index);
        require(text.size() == block.size());
        const EntrySectionTexts sections = design.EntrySections(index);
        require(sections.start.size() + sections.middle.size() + sections.end.size() <= text.size());
        require(text.startsWith(sections.start));
        if (index >= 0 && index < design.entryCount()) {
            const TemplateEntry &entry = design.entries()[index];
            require(block.size() == (entry.lastIndex == -1 ? 0 : qint64(entry.lastIndex) + 1));
            checkParams(entry.params);
        }
    }

    const TemplateInfo info = DescribeLoadedTemplate(design, QSize(160, 120));
    if (info.ok) {
        require(info.featuredCapacity == design.header().featuredA + design.header().featuredB);
        require(info.preview.isNull() || (info.preview.width() <= 160 && info.preview.height() <= 120));
    }
    return 0;
}
