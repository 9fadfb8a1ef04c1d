#pragma once
// A small JSON Schema check over nlohmann-json, for the keywords the project's schemas use:
// type (one name or a list), const, enum, required, properties, items, minItems, maxItems and
// minimum. Returns the first violation as "path: what", or an empty string.

#include <nlohmann/json.hpp>
#include <string>

namespace testing_support {

inline bool SchemaTypeMatches(const nlohmann::json& value, const std::string& type) {
    if (type == "object")
        return value.is_object();
    if (type == "array")
        return value.is_array();
    if (type == "string")
        return value.is_string();
    if (type == "integer")
        return value.is_number_integer();
    if (type == "number")
        return value.is_number();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "null")
        return value.is_null();
    return false;
}

inline std::string CheckSchema(const nlohmann::json& value, const nlohmann::json& schema,
                               const std::string& path = "$") {
    if (schema.contains("type")) {
        const nlohmann::json& type = schema["type"];
        bool matches = false;
        if (type.is_string()) {
            matches = SchemaTypeMatches(value, type.get<std::string>());
        } else {
            for (const auto& t : type) {
                matches = matches || SchemaTypeMatches(value, t.get<std::string>());
            }
        }
        if (!matches) {
            return path + ": not of type " + type.dump();
        }
    }
    if (schema.contains("const") && value != schema["const"]) {
        return path + ": not " + schema["const"].dump();
    }
    if (schema.contains("enum")) {
        bool found = false;
        for (const auto& option : schema["enum"]) {
            found = found || value == option;
        }
        if (!found) {
            return path + ": " + value.dump() + " not in " + schema["enum"].dump();
        }
    }
    if (schema.contains("minimum") && value.is_number() &&
        value.get<double>() < schema["minimum"].get<double>()) {
        return path + ": below the minimum";
    }
    if (value.is_object()) {
        for (const auto& key : schema.value("required", nlohmann::json::array())) {
            if (!value.contains(key.get<std::string>())) {
                return path + ": no key " + key.dump();
            }
        }
        if (schema.contains("properties")) {
            for (const auto& [key, sub] : schema["properties"].items()) {
                if (value.contains(key)) {
                    std::string error = CheckSchema(value[key], sub, path + "." + key);
                    if (!error.empty()) {
                        return error;
                    }
                }
            }
        }
    }
    if (value.is_array()) {
        if (schema.contains("minItems") && value.size() < schema["minItems"].get<size_t>()) {
            return path + ": too few items";
        }
        if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<size_t>()) {
            return path + ": too many items";
        }
        if (schema.contains("items")) {
            for (size_t i = 0; i < value.size(); ++i) {
                std::string error =
                    CheckSchema(value[i], schema["items"], path + "[" + std::to_string(i) + "]");
                if (!error.empty()) {
                    return error;
                }
            }
        }
    }
    return {};
}

}  // namespace testing_support
