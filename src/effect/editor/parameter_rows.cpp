/*
 * Turns a controller's parameters into rows and their values into text, making each controller
 * call through PluginCalls with a fallback result. parameterRows() decides what is listed and by
 * which kind of control; valueText() and stepText() then work from such a row. On failure
 * valueText() gives an empty text, while stepText() gives the step's number.
 */
#include "effect/editor/parameter_rows.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace pendrel {

std::wstring fromString128(const TChar* text) {
    std::wstring out;
    // The bound is the length of a String128, so a text that fills it without a terminator is not
    // read past its end.
    for (int i = 0; i < 128 && text[i] != 0; ++i) {
        out.push_back(static_cast<wchar_t>(text[i]));
    }
    return out;
}

std::vector<ParameterRow> parameterRows(PluginCalls& calls, IEditController& controller) {
    std::vector<ParameterRow> rows;
    // A fallback count of 0 yields an empty list.
    const int32 count = calls([&] { return controller.getParameterCount(); }, int32{0});
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (calls([&] { return controller.getParameterInfo(index, info); }, kResultFalse) !=
                kResultOk ||
            (info.flags & ParameterInfo::kIsHidden) != 0) {
            continue;
        }
        ParameterRow row;
        row.id = info.id;
        row.stepCount = info.stepCount > 0 ? info.stepCount : 0;
        // Tested before the steps, so a read-only parameter gets no control even when it has
        // steps. One with more than kMaxListedSteps keeps the default kind.
        if ((info.flags & ParameterInfo::kIsReadOnly) != 0) {
            row.kind = RowKind::readOnly;
        } else if (row.stepCount > 0 && row.stepCount <= kMaxListedSteps) {
            row.kind = RowKind::stepped;
        }
        row.title = fromString128(info.title);
        row.units = fromString128(info.units);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::wstring valueText(PluginCalls& calls, IEditController& controller, const ParameterRow& row,
                       ParamValue value) {
    String128 text{};
    if (calls([&] { return controller.getParamStringByValue(row.id, value, text); },
              kResultFalse) != kResultOk) {
        return std::wstring();
    }
    std::wstring shown = fromString128(text);
    if (!row.units.empty()) {
        shown += L" " + row.units;
    }
    return shown;
}

std::wstring stepText(PluginCalls& calls, IEditController& controller, const ParameterRow& row,
                      int32 step) {
    String128 text{};
    // Step 3 of 4 is 0.75; the test avoids dividing by zero.
    const ParamValue value = row.stepCount > 0 ? static_cast<ParamValue>(step) / row.stepCount : 0;
    if (calls([&] { return controller.getParamStringByValue(row.id, value, text); },
              kResultFalse) != kResultOk) {
        return std::to_wstring(step);
    }
    return fromString128(text);
}

} // namespace pendrel
