/*
 * Turns service JSON bodies into values and reads them through their script text form. Parse wraps
 * the body so that any single value parses, and Member gives undefined for a missing member. Text
 * renders any value the way a script converts it to a string. Present, ReadField and the integer
 * readers all go through Text. So a member counts as absent when it is null, missing or renders as
 * empty text, and numbers are read back from their printed digits.
 */
#include "web/ScriptJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>

namespace ScriptJson {

bool Parse(const QString &body, QJsonValue &out, QString *error)
{
    // The document parser takes only objects and arrays: wrap the body in an
    // array so a bare string, number or literal parses too.
    QJsonParseError result;
    const QJsonDocument document =
        QJsonDocument::fromJson("[" + body.toUtf8() + "]", &result);
    // A count other than one catches a body such as "1,2", which the brackets turn into a valid
    // two-element array, and an empty body, which becomes "[]".
    if (result.error != QJsonParseError::NoError || document.array().size() != 1) {
        if (error)
            *error = result.error != QJsonParseError::NoError ? result.errorString()
                                                               : QStringLiteral("not one value");
        // out is reset on failure, so the caller never keeps a value from an earlier parse.
        out = QJsonValue(QJsonValue::Undefined);
        return false;
    }
    out = document.array().at(0);
    return true;
}

QJsonValue Member(const QJsonValue &object, const QString &name)
{
    if (!object.isObject())
        return QJsonValue(QJsonValue::Undefined);
    const QJsonObject o = object.toObject();
    const auto it = o.constFind(name);
    return it == o.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

namespace {

// A double as a script prints it: integral values without a fraction below
// 1e21, otherwise the shortest form that reads back the same, with the
// exponent written "e+21" / "e-7".
QString NumberText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (d == 0)
        return QStringLiteral("0");
    const double magnitude = std::fabs(d);
    // Example: 123.5 prints as "123.5", while 1e21 and 1e-7 lie outside this range and take the
    // exponent form below.
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        QString text = QString::number(d, 'f', QLocale::FloatingPointShortest);
        return text;
    }
    QString text = QString::number(d, 'e', QLocale::FloatingPointShortest);
    // Qt writes "1e+21" / "1e-07": drop leading zeros of the exponent.
    const int e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mantissa = text.left(e);
        QString sign = text.mid(e + 1, 1);
        QString digits = text.mid(e + 2);
        // At least one digit is kept: "1e-07" becomes "1e-7", and "1e+21" stays as it is because
        // its exponent has no leading zero.
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        text = mantissa + QLatin1Char('e') + sign + digits;
    }
    return text;
}

} // namespace

QString Text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Integers the parser kept exact print exactly.
        const QVariant v = value.toVariant();
        // A whole number held as a 64-bit integer prints its exact digits, for example
        // 9007199254740993, which a double would round.
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        return NumberText(value.toDouble());
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &element : value.toArray())
            parts << (element.isNull() ? QString() : Text(element));
        return parts.join(QLatin1Char(','));
    }
    case QJsonValue::Object:
        return QStringLiteral("[object Object]");
    }
    return QString();
}

bool Present(const QJsonValue &value)
{
    // Example: "" and [] are not present, while 0 and false are, because their text forms are "0"
    // and "false".
    return !value.isNull() && !value.isUndefined() && !Text(value).isEmpty();
}

bool ReadField(const QJsonValue &object, const QString &key, QString &out)
{
    const QJsonValue value = Member(object, key);
    if (!Present(value))
        return false;
    out = Text(value);
    return true;
}

qint64 ToLongLong(const QJsonValue &value)
{
    bool ok = false;
    const qint64 n = Text(value).toLongLong(&ok, 10);
    // Any text that is not a whole base-10 number within range reads as 0. So "12.5", "true", ""
    // and "1e+21" all give 0.
    return ok ? n : 0;
}

quint64 ToULongLong(const QJsonValue &value)
{
    bool ok = false;
    const quint64 n = Text(value).toULongLong(&ok, 10);
    return ok ? n : 0;
}

} // namespace ScriptJson
