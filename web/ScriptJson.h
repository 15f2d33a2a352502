#pragma once
// Reading the service's JSON answers the way the web client's callers expect:
// every member is looked at through its script text form, the text a script
// engine would give for the value (a missing member or null counts as
// absent, numbers print as a script prints them, arrays join their elements
// with ",", objects read "[object Object]"). Integers that fit 64 bits are
// kept exact (ids never pass through a double).

#include <QJsonValue>
#include <QString>

namespace ScriptJson {

// Parses a body as one JSON value of any kind. False, with a short reason in
// error when given, for a body that is no valid JSON.
bool Parse(const QString &body, QJsonValue &out, QString *error = nullptr);

// The member of an object; undefined for a missing one or a non-object.
QJsonValue Member(const QJsonValue &object, const QString &name);

// The script text form of a value: "" for undefined, "null" for null.
QString Text(const QJsonValue &value);

// Present: neither null nor undefined, and its text form is not empty.
bool Present(const QJsonValue &value);

// A number read through its text form in base 10 (0 when it is none).
// The field reading rule of the service's records: true and the member's
// text form when the member is present (see Present).
bool ReadField(const QJsonValue &object, const QString &key, QString &out);

qint64 ToLongLong(const QJsonValue &value);
quint64 ToULongLong(const QJsonValue &value);

} // namespace ScriptJson
