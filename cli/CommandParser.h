#pragma once

#include "cli/Commands.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

// The syntax of one quorvia-cli command and the parse they all share:
//  - "--help" or "-h" anywhere prints the command's usage to standard output (exit 0);
//  - an unknown option, an option without its value, or a missing or extra argument is
//    refused by name with the usage on standard error (exit 2);
//  - no positional argument starts with "-", not even after "--": a word such as
//    "-x" is a mistyped option, never a folder or file name.
// A command declares its arguments and options, calls parse(), and reads the values:
//
//     CommandParser parser(u"init"_s, u"crea un catálogo inicial en la carpeta DIR"_s);
//     parser.positional(u"DIR"_s, u"la carpeta, que se crea si no existe"_s);
//     if (const std::optional<int> end = parser.parse(args, io))
//         return *end;
//     const QString folder = parser.positionals().at(0);
class CommandParser
{
public:
    // command: the word after "quorvia-cli" (several words for a command of commands);
    // summary: what it does, in a line.
    CommandParser(QString command, QString summary);

    // A positional argument, in order; required ones come before optional ones.
    // name is how the usage shows it ("DIR", "SALIDA.pdf").
    CommandParser &positional(const QString &name, const QString &description, bool required = true);
    // --name VALUE
    CommandParser &option(const QString &name, const QString &valueName, const QString &description);
    // --name, without a value.
    CommandParser &flag(const QString &name, const QString &description);
    // Lines added at the end of the usage, as they are.
    CommandParser &note(const QString &text);

    // The exit code the command ends with (after --help, or a refused command line),
    // or nothing when the command goes on with the values parsed.
    std::optional<int> parse(const QStringList &args, Streams io);

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    const QStringList &positionals() const { return m_positionals; }

    QString usage() const;
    // Writes message (when given) and the usage to standard error; returns 2.
    int refuse(Streams io, const QString &message = QString()) const;

private:
    struct Positional
    {
        QString name;
        QString description;
        bool required = true;
    };
    struct Option
    {
        QString name;
        QString valueName;
        QString description;
    };

    QString m_command;
    QString m_summary;
    QList<Positional> m_positionalSyntax;
    QList<Option> m_options;
    QStringList m_notes;
    QCommandLineParser m_parser;
    QStringList m_positionals;
};

} // namespace cli
