// Imported first by the entry, so that the capture sees everything logged from the first line on.
import { installConsoleCapture } from "../../shared/consoleCapture";

installConsoleCapture();
