"""Times and recurrence of the Google stand-in: RFC 3339 and date readers, and a series' instances as
Google expands its `recurrence` lines (RRULE and EXRULE of any FREQ with INTERVAL, COUNT, UNTIL and
the BY parts, ordinal BYDAY in monthly and yearly rules, RDATE and EXDATE), by python3-dateutil.

As Google does, the series' start is always its first instance, and COUNT counts the instances the
rule itself makes."""
import datetime
import json
import re
import zoneinfo

from dateutil import rrule as du

# The calendar's own zone (Google's `timeZone` of the calendar); the stand-in's `time_zone` sets it.
CALENDAR_ZONE = "America/Chicago"
UTC = datetime.timezone.utc
MAX_INSTANCES = 2000
RULE_KEYS = {"FREQ", "UNTIL", "COUNT", "INTERVAL", "BYSECOND", "BYMINUTE", "BYHOUR", "BYDAY", "BYMONTHDAY",
             "BYYEARDAY", "BYWEEKNO", "BYMONTH", "BYSETPOS", "WKST"}
FREQS = ("SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY")


def zone(name):
    try:
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, TypeError):
        return None


def set_calendar_zone(name):
    global CALENDAR_ZONE
    CALENDAR_ZONE = name


def calendar_zone():
    return zone(CALENDAR_ZONE)


def parse_rfc3339(text, need_offset=True):
    """An aware datetime, or a naive one when the text has no offset and `need_offset` is false;
    None when the text is not RFC 3339."""
    if not isinstance(text, str) or not re.fullmatch(
            r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?([zZ]|[+-]\d\d:\d\d)?", text):
        return None
    try:
        t = datetime.datetime.fromisoformat(re.sub(r"[zZ]$", "+00:00", text))
    except ValueError:
        return None
    if t.tzinfo is None and need_offset:
        return None
    return t


def parse_date(text):
    if not isinstance(text, str) or not re.fullmatch(r"\d{4}-\d\d-\d\d", text):
        return None
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        return None


def instant(t):
    """The UTC instant of a start or end as stored (a date is its midnight in the calendar's zone);
    None when it names none."""
    if not isinstance(t, dict):
        return None
    if t.get("dateTime") is not None:
        at = parse_rfc3339(t["dateTime"], need_offset=False)
        if at is None:
            return None
        if at.tzinfo is None:
            at = at.replace(tzinfo=zone(t.get("timeZone") or CALENDAR_ZONE) or zone(CALENDAR_ZONE))
        return at.astimezone(UTC)
    day = parse_date(t.get("date"))
    if day is None:
        return None
    return datetime.datetime.combine(day, datetime.time(), zone(CALENDAR_ZONE)).astimezone(UTC)


def start_of(event):
    return instant(event.get("start")) or datetime.datetime.min.replace(tzinfo=UTC)


def end_of(event):
    return instant(event.get("end")) or start_of(event)


def utc_text(at):
    return at.astimezone(UTC).strftime("%Y-%m-%dT%H:%M:%SZ")


def is_all_day(event):
    start = event.get("start") or {}
    return start.get("date") is not None and start.get("dateTime") is None


def series_zone(series):
    return zone(CALENDAR_ZONE) if is_all_day(series) else zone(series["start"].get("timeZone") or CALENDAR_ZONE)


def first_local(series):
    """The series' start as the rule reads it: a naive midnight for an all-day series, else an aware
    wall-clock time in the series' zone."""
    if is_all_day(series):
        return datetime.datetime.combine(parse_date(series["start"]["date"]), datetime.time())
    return instant(series["start"]).astimezone(series_zone(series))


def _rule_parts(value):
    parts = {}
    for piece in value.split(";"):
        key, eq, v = piece.partition("=")
        if not eq or not v or key.upper() not in RULE_KEYS or key.upper() in parts:
            return None
        parts[key.upper()] = v.upper()
    if parts.get("FREQ") not in FREQS or ("COUNT" in parts and "UNTIL" in parts):
        return None
    for key in ("INTERVAL", "COUNT"):
        if key in parts and (not parts[key].isdigit() or int(parts[key]) < 1):
            return None
    # An ordinal day (2TU, -1FR) belongs to a monthly or yearly rule, within its period.
    bound = {"MONTHLY": 5, "YEARLY": 53}.get(parts["FREQ"], 0)
    for day in parts.get("BYDAY", "").split(",") if "BYDAY" in parts else []:
        m = re.fullmatch(r"([+-]?\d{1,2})?(MO|TU|WE|TH|FR|SA|SU)", day)
        if not m or (m.group(1) and not 1 <= abs(int(m.group(1))) <= bound):
            return None
    return parts


def _until(text, series):
    """UNTIL as the rule's start reads it; a date is the end of that day in the series' zone."""
    tz = series_zone(series)
    if re.fullmatch(r"\d{8}", text):
        local = datetime.datetime.combine(datetime.datetime.strptime(text, "%Y%m%d").date(), datetime.time(23, 59, 59))
    elif re.fullmatch(r"\d{8}T\d{6}Z", text):
        local = datetime.datetime.strptime(text, "%Y%m%dT%H%M%SZ").replace(tzinfo=UTC).astimezone(tz)
    elif re.fullmatch(r"\d{8}T\d{6}", text):
        local = datetime.datetime.strptime(text, "%Y%m%dT%H%M%S").replace(tzinfo=tz)
    else:
        return None
    return local.replace(tzinfo=None) if is_all_day(series) else local.replace(tzinfo=local.tzinfo or tz)


def _dates(params, value, series):
    """The values of an RDATE or EXDATE line in the form of the series' start; None when one does
    not read."""
    tz = series_zone(series)
    named = zone(params["TZID"]) if "TZID" in params else None
    if "TZID" in params and named is None:
        return None
    start = first_local(series)
    out = []
    for v in value.split(","):
        try:
            if re.fullmatch(r"\d{8}", v):
                local = datetime.datetime.combine(datetime.datetime.strptime(v, "%Y%m%d").date(), start.timetz())
                local = local if is_all_day(series) else local.replace(tzinfo=tz)
            elif re.fullmatch(r"\d{8}T\d{6}Z?", v):
                at = datetime.datetime.strptime(v[:15], "%Y%m%dT%H%M%S")
                at = at.replace(tzinfo=UTC if v.endswith("Z") else (named or tz)).astimezone(tz)
                local = datetime.datetime.combine(at.date(), datetime.time()) if is_all_day(series) else at
            else:
                return None
        except ValueError:
            return None
        out.append(local)
    return out


def read_rule(event):
    """The event's recurrence as a dateutil rule set, None when it has none, False when Google would
    refuse it."""
    lines = event.get("recurrence") or []
    if not lines:
        return None
    start = first_local(event)
    rules = du.rruleset()
    rules.rdate(start)
    for line in lines:
        if not isinstance(line, str):
            return False
        head, colon, value = line.partition(":")
        if not colon:
            return False
        name, *raw_params = head.split(";")
        params = {k.upper(): v for k, _, v in (p.partition("=") for p in raw_params)}
        name = name.upper()
        if name in ("RRULE", "EXRULE"):
            parts = _rule_parts(value)
            if parts is None:
                return False
            until = _until(parts.pop("UNTIL"), event) if "UNTIL" in parts else None
            if "UNTIL" in value.upper() and until is None:
                return False
            try:
                rule = du.rrulestr(";".join("%s=%s" % kv for kv in parts.items()), dtstart=start)
                if until is not None:
                    rule = rule.replace(until=until)
            except (ValueError, TypeError):
                return False
            (rules.rrule if name == "RRULE" else rules.exrule)(rule)
        elif name in ("RDATE", "EXDATE"):
            dates = _dates(params, value, event)
            if dates is None:
                return False
            for d in dates:
                (rules.rdate if name == "RDATE" else rules.exdate)(d)
        else:
            return False
    return rules


def occurrences(series, until):
    """The series' instance starts (UTC, or dates for an all-day series), in order, before `until`."""
    rules = read_rule(series)
    if not rules:
        return
    all_day = is_all_day(series)
    tz = series_zone(series)
    for made, local in enumerate(rules):
        at = (local.replace(tzinfo=tz) if all_day else local).astimezone(UTC)
        if at >= until or made >= MAX_INSTANCES:
            return
        yield local.date() if all_day else at


def instance_suffix(start):
    return start.strftime("%Y%m%d") if not isinstance(start, datetime.datetime) else start.strftime("%Y%m%dT%H%M%SZ")


def make_instance(series, start):
    """The instance of `series` that starts at `start` (a UTC datetime, or a date)."""
    event = {k: v for k, v in series.items() if k not in ("recurrence", "id")}
    event["id"] = series["id"] + "_" + instance_suffix(start)
    event["recurringEventId"] = series["id"]
    if isinstance(start, datetime.datetime):
        length = end_of(series) - start_of(series)
        tzname = series["start"].get("timeZone")
        end_tz = series["end"].get("timeZone")
        event["start"] = {"dateTime": utc_text(start)}
        event["end"] = {"dateTime": utc_text(start + length)}
        event["originalStartTime"] = {"dateTime": utc_text(start)}
        for key, name in (("start", tzname), ("end", end_tz), ("originalStartTime", tzname)):
            if name:
                event[key]["timeZone"] = name
    else:
        days = parse_date(series["end"]["date"]) - parse_date(series["start"]["date"])
        event["start"] = {"date": start.isoformat()}
        event["end"] = {"date": (start + days).isoformat()}
        event["originalStartTime"] = {"date": start.isoformat()}
    return event


def instance_start(suffix):
    """The start an instance id's suffix names, and a bound just past it; (None, None) when it names none."""
    try:
        if re.fullmatch(r"\d{8}T\d{6}Z", suffix):
            wanted = datetime.datetime.strptime(suffix, "%Y%m%dT%H%M%SZ").replace(tzinfo=UTC)
            return wanted, wanted + datetime.timedelta(seconds=1)
        if re.fullmatch(r"\d{8}", suffix):
            wanted = datetime.datetime.strptime(suffix, "%Y%m%d").date()
            return wanted, datetime.datetime.combine(wanted, datetime.time(), UTC) + datetime.timedelta(days=2)
    except ValueError:
        pass
    return None, None


def copy(value):
    return json.loads(json.dumps(value))
