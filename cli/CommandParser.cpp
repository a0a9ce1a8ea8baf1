/*
 * Wraps QCommandLineParser so that one declaration of arguments, options and flags serves the
 * parsing, the error messages and the help text. A command declares its syntax through chained
 * calls, each returning the same object, and then calls parse. An empty result from parse means
 * that the command may go on; otherwise the value is the exit code, 0 after help and 2 after a
 * refusal.
 */
#include "cli/CommandParser.h"

#include <QCoreApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

const QString HelpName = u"help"_s;

// The option word as typed, without a value given with "=".
QString TypedOption(const QString &argument)
{
    return argument.section(u'=', 0, 0);
}

bool IsHelpWord(const QString &argument)
{
    return argument == u"--help"_s || argument == u"-h"_s;
}

// text in lines of at most width characters, broken between words.
QStringList Wrapped(const QString &text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. With a width of 7, "uno dos tres" gives "uno dos" (3
        // + 1 + 3) and then "tres". A word longer than the width is not cut but gets a line to
        // itself.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u" "_s) + word;
    }
    lines << line;
    return lines;
}

} // namespace

CommandParser::CommandParser(QString command, QString summary)
    : m_command(std::move(command)), m_summary(std::move(summary))
{
    // "-data" is the option "data", never the letters d, a, t, a.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(QCommandLineOption(QStringList{u"h"_s, HelpName}));
}

// Declare the required arguments before the optional ones: parse only counts the required ones and
// finds the missing name by position.
CommandParser &CommandParser::positional(const QString &name, const QString &description, bool required)
{
    m_positionalSyntax.append({name, description, required});
    return *this;
}

CommandParser &CommandParser::option(const QString &name, const QString &valueName, const QString &description)
{
    // The value name is what makes QCommandLineOption expect a value. The second record in
    // m_options serves the help text and the checks in parse.
    m_parser.addOption(QCommandLineOption(name, description, valueName));
    m_options.append({name, valueName, description});
    return *this;
}

CommandParser &CommandParser::flag(const QString &name, const QString &description)
{
    m_parser.addOption(QCommandLineOption(name, description));
    // The empty value name marks the entry as a flag for parse and usage.
    m_options.append({name, QString(), description});
    return *this;
}

CommandParser &CommandParser::note(const QString &text)
{
    m_notes.append(text);
    return *this;
}

QString CommandParser::usage() const
{
    // quorvia-pack runs some of the same commands.
    const QString program = QCoreApplication::applicationName();
    QString synopsis = u"Uso: "_s + (program.isEmpty() ? u"quorvia-cli"_s : program) + u' ' + m_command;
    if (!m_options.isEmpty())
        synopsis += u" [opciones]"_s;
    for (const Positional &p : m_positionalSyntax)
        synopsis += p.required ? QString(u' ' + p.name) : QString(u" ["_s + p.name + u']');

    QList<std::pair<QString, QString>> rows;
    for (const Positional &p : m_positionalSyntax)
        rows.append({p.name, p.description});
    // Marks where the options begin, so one loop can print both headings. The help row is always
    // added, so the options heading appears even for a command without options.
    const qsizetype positionalRows = rows.size();
    for (const Option &o : m_options)
        rows.append({u"--"_s + o.name + (o.valueName.isEmpty() ? QString() : u' ' + o.valueName), o.description});
    rows.append({u"-h, --help"_s, u"muestra esta ayuda"_s});
    qsizetype width = 0;
    for (const auto &row : std::as_const(rows))
        width = std::max(width, row.first.size());
    // The cap keeps one long name from pushing all descriptions to the right.
    width = std::min<qsizetype>(width, 30);

    QString text = synopsis + u'\n' + m_summary + u'\n';
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i == 0 && positionalRows > 0)
            text += u"\nArgumentos:\n"_s;
        if (i == positionalRows)
            text += u"\nOpciones:\n"_s;
        const auto &[left, right] = rows.at(i);
        // A name longer than the column gets its description on the next line.
        const QString gap =
            left.size() > width ? QString(u'\n' + QString(width + 4, u' ')) : QString(width - left.size() + 2, u' ');
        // The 4 is made of two leading spaces and two between the columns. With a width of 10, a
        // name of 6 characters gets a gap of 6, and 2 + 6 + 6 = 14 is where the continued lines
        // start as well.
        const QString indent(width + 4, u' ');
        // With the width capped at 30 the indent is at most 34, which leaves 79 - 34 = 45
        // characters or more; the minimum of 40 would matter only with a larger cap.
        text += u"  "_s + left + gap +
                Wrapped(right, std::max<qsizetype>(40, 79 - indent.size())).join(u'\n' + indent) + u'\n';
    }
    for (const QString &line : m_notes)
        text += line + u'\n';
    return text;
}

// An empty message prints the usage text alone.
int CommandParser::refuse(Streams io, const QString &message) const
{
    if (!message.isEmpty())
        io.err << message << u'\n';
    io.err << usage();
    io.err.flush();
    return 2;
}

std::optional<int> CommandParser::parse(const QStringList &args, Streams io)
{
    // Help wins over whatever else is wrong, but a "--" ends the options.
    for (const QString &argument : args) {
        if (argument == u"--"_s)
            break;
        // The raw words are scanned, so "--data -h" shows the help and does not take "-h" as a
        // folder.
        if (IsHelpWord(argument)) {
            io.out << usage();
            io.out.flush();
            return 0;
        }
    }

    // QCommandLineParser takes the first word as the program name and skips it, hence the extra
    // entry.
    if (!m_parser.parse(QStringList{u"quorvia-cli"_s} + args)) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // The parser reports the bare name, so the typed word is looked up to show it with its
            // own dashes: for "-foo=1" the message says "-foo".
            const auto typed = std::find_if(args.cbegin(), args.cend(), [&](const QString &argument) {
                return argument.startsWith(u'-') &&
                       TypedOption(argument).mid(argument.startsWith(u"--"_s) ? 2 : 1) == unknown.first();
            });
            return refuse(io, u"Opción desconocida: «%1»"_s.arg(typed != args.cend() ? TypedOption(*typed)
                                                                                     : u"--"_s + unknown.first()));
        }
        // The last option lacks its value, or a flag was given one.
        for (const QString &argument : args) {
            const QString word = TypedOption(argument);
            const auto option = std::find_if(m_options.cbegin(), m_options.cend(), [&](const Option &o) {
                return word == u"--"_s + o.name || word == u'-' + o.name;
            });
            if (option == m_options.cend())
                continue;
            if (option->valueName.isEmpty() && argument.contains(u'='))
                return refuse(io, u"La opción «%1» no lleva valor."_s.arg(word));
            // A missing value can only occur at the last word, because the parser otherwise takes
            // the following word as the value.
            if (!option->valueName.isEmpty() && argument == args.last() && !argument.contains(u'='))
                return refuse(io, u"Falta el valor de «%1»."_s.arg(word));
        }
        return refuse(io, u"Línea de órdenes no válida: %1"_s.arg(m_parser.errorText()));
    }

    // An option's value taken from the next word must not be another option.
    for (const Option &o : std::as_const(m_options)) {
        if (o.valueName.isEmpty() || !m_parser.isSet(o.name))
            continue;
        for (const QString &value : m_parser.values(o.name)) {
            // For "--data --to x" the parser accepts "--to" as the value of data, and "--data="
            // yields an empty one; both end here. A real value that starts with a dash is refused
            // too.
            if (value.isEmpty() || value.startsWith(u'-'))
                return refuse(io, u"Falta el valor de «--%1»."_s.arg(o.name));
        }
    }

    m_positionals = m_parser.positionalArguments();
    for (const QString &argument : std::as_const(m_positionals)) {
        // Words after "--" and a single "-" count as positional for the parser, so they can still
        // start with a dash.
        if (argument.startsWith(u'-'))
            return refuse(io, u"Argumento no válido: «%1» (ningún argumento empieza por «-»)."_s.arg(argument));
        if (argument.isEmpty())
            return refuse(io, u"Hay un argumento vacío."_s);
    }
    const qsizetype required = std::count_if(m_positionalSyntax.cbegin(), m_positionalSyntax.cend(),
                                             [](const Positional &p) { return p.required; });
    // The number given is also the index of the first one missing: with one of two required
    // arguments, index 1 names the second.
    if (m_positionals.size() < required)
        return refuse(io, u"Falta el argumento %1."_s.arg(m_positionalSyntax.at(m_positionals.size()).name));
    // Likewise, the number of declared arguments is the index of the first surplus word.
    if (m_positionals.size() > m_positionalSyntax.size())
        return refuse(io, u"Sobra el argumento «%1»."_s.arg(m_positionals.at(m_positionalSyntax.size())));
    return std::nullopt;
}

} // namespace cli
