// The skin's colours at the default scheme, its fonts and small helpers. The colours shown
// come from the colour scheme through Palette.qml; these stand in where no scheme is offered.
.pragma library

var window = "#0E0E12"
var panel = "#17171D"
var panelRaised = "#1F1F27"
var panelEdge = "#2A2A34"
var control = "#2B2B35"
var controlHover = "#363642"
var controlPressed = "#44444F"
var groove = "#0A0A0D"
var text = "#E4E4EA"
var textDim = "#8A8A96"
var textFaint = "#5C5C68"
var meterLow = "#5FBF5A"
var meterMid = "#E3C74A"
var meterHigh = "#E2513F"
var record = "#E2413A"

var labelFont = "Helvetica LT Condensed"
var headlineFont = "Helvetica Neue"

// Effect names the engine reports, as the slot button shows them.
function effectName(name) {
    return name === "" ? "No effect" : name
}

// A deck time "hh:mm:ss:ff" as the deck shows it, "mm:ss.ff": the frames after a point, the
// hours only when there are any; dashes while the deck has no time.
function deckTime(text) {
    var parts = text.split(":")
    if (parts.length !== 4)
        return "--:--.--"
    var head = parts[0] === "00" ? "" : parts[0] + ":"
    return head + parts[1] + ":" + parts[2] + "." + parts[3]
}

function clamp(value, low, high) {
    return Math.max(low, Math.min(high, value))
}
