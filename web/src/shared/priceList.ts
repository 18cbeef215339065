// The service catalogue: every row the Price Sheet shows and the revenue estimate prices.
//
// SAMPLE CONTENT. The rows, names and prices below are sample values that ship with the build;
// an owner replaces them here, in this one file. Keep the structure: category and sub-category,
// one unique name per row, either a single `price` or a list of `tiers`.
//
// What is not a sample, because the pay rules rely on it:
// - the MLS photo packages are named "25 Images", "36 Images", "40 Images" and "50 Images";
// - the aerial packages' extra images: +$10 on the 5-image rows, +$15 on the 2-image rows, +$20 on PORT;
// - every floor-plan price stays above the photographer's flat pay (12, 14 or 15 dollars);
// - "Weekend Fee" is $29 and "Home Measurement" is $10;
// - the trip charge is read from each shoot's own booking, so the "Trip Charge" row only shows its
//   starting price.

export interface PriceTier {
  label: string;
  price: string;
}

export interface PriceRow {
  category: "Photography" | "Aerial & Video" | "Virtual/3D" | "Add-ons";
  subCategory: string;
  name: string;
  details?: string;
  isCommon?: boolean;
  price?: string;
  tiers?: PriceTier[];
}

export const priceCategories = ["All", "Common", "Photography", "Aerial & Video", "Virtual/3D", "Add-ons"] as const;
export type PriceCategory = (typeof priceCategories)[number];

export const priceList: ReadonlyArray<PriceRow> = [
  // Photography: MLS Photos
  {
    category: "Photography", subCategory: "MLS Photos", name: "25 Images", details: "Interior and exterior, delivered next morning", isCommon: true,
    tiers: [{ label: "0-1999 sqft", price: "$150" }, { label: "2000-2999", price: "$175" }, { label: "3000-3999", price: "$200" }, { label: "4000-5999", price: "$240" }, { label: "6k+", price: "$285" }],
  },
  {
    category: "Photography", subCategory: "MLS Photos", name: "36 Images", isCommon: true,
    tiers: [{ label: "0-1999 sqft", price: "$185" }, { label: "2000-2999", price: "$210" }, { label: "3000-3999", price: "$240" }, { label: "4000-5999", price: "$280" }, { label: "6k+", price: "$325" }],
  },
  {
    category: "Photography", subCategory: "MLS Photos", name: "40 Images", isCommon: true,
    tiers: [{ label: "0-1999 sqft", price: "$205" }, { label: "2000-2999", price: "$230" }, { label: "3000-3999", price: "$260" }, { label: "4000-5999", price: "$300" }, { label: "6k+", price: "$345" }],
  },
  {
    category: "Photography", subCategory: "MLS Photos", name: "50 Images", details: "For larger homes and acreage", isCommon: true,
    tiers: [{ label: "0-1999 sqft", price: "$240" }, { label: "2000-2999", price: "$270" }, { label: "3000-3999", price: "$300" }, { label: "4000-5999", price: "$340" }, { label: "6k+", price: "$390" }],
  },
  // Photography: Port Photos
  {
    category: "Photography", subCategory: "Port Photos", name: "Builder & Designer Portfolio", details: "$20 per image above a band",
    tiers: [{ label: "2 img", price: "$60" }, { label: "5 img", price: "$125" }, { label: "10 img", price: "$225" }, { label: "15-20 img", price: "$350" }, { label: "25-30 img", price: "$475" }],
  },
  {
    category: "Photography", subCategory: "Port Photos", name: "Commercial & Retail Portfolio",
    tiers: [{ label: "2 img", price: "$75" }, { label: "5 img", price: "$150" }, { label: "10 img", price: "$275" }, { label: "15-20 img", price: "$425" }, { label: "25-30 img", price: "$575" }],
  },
  {
    category: "Photography", subCategory: "Port Photos", name: "Apartment & Multi-Family Portfolio",
    tiers: [{ label: "2 img", price: "$65" }, { label: "5 img", price: "$135" }, { label: "10 img", price: "$245" }, { label: "15-20 img", price: "$375" }, { label: "25-30 img", price: "$500" }],
  },
  // Photography: Airbnb/Lease
  { category: "Photography", subCategory: "Airbnb/Lease", name: "Airbnb/Lease Package", details: "Up to 40 images with lifestyle details", isCommon: true, price: "$225" },
  // Photography: Misc Photos
  { category: "Photography", subCategory: "Misc Photos", name: "Exterior Only", details: "Front and rear elevations, up to 10 images", isCommon: true, price: "$95" },
  { category: "Photography", subCategory: "Misc Photos", name: "Mini Shoot", details: "Up to 15 images, homes under 1,500 sq ft", isCommon: true, price: "$125" },
  { category: "Photography", subCategory: "Misc Photos", name: "Reshoot", details: "Same property within 30 days", price: "$75" },
  { category: "Photography", subCategory: "Misc Photos", name: "Community Amenity Photos", price: "$85" },
  { category: "Photography", subCategory: "Misc Photos", name: "Agent Headshots", price: "$65" },
  // Aerial & Video: Aerial
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "2 Aerial Images", details: "+$15 per extra image (PORT +$20)", isCommon: true,
    tiers: [{ label: "MLS", price: "$75" }, { label: "PORT", price: "$95" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "5 Aerial Images", details: "+$10 per extra image (PORT +$20)", isCommon: true,
    tiers: [{ label: "MLS", price: "$110" }, { label: "PORT", price: "$140" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "2 Aerial Images + 30s Curb Appeal Video", details: "+$15 per extra image (PORT +$20)",
    tiers: [{ label: "MLS", price: "$150" }, { label: "PORT", price: "$185" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "5 Aerial Images + 30s Curb Appeal Video", details: "+$10 per extra image (PORT +$20)",
    tiers: [{ label: "MLS", price: "$185" }, { label: "PORT", price: "$225" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "30s Curb Appeal Video", details: "Drone video only, 30 seconds", isCommon: true,
    tiers: [{ label: "MLS", price: "$95" }, { label: "PORT", price: "$120" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "10 Aerial Images",
    tiers: [{ label: "MLS", price: "$165" }, { label: "PORT", price: "$210" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "Aerial Lot Lines",
    tiers: [{ label: "MLS", price: "$40" }, { label: "PORT", price: "$55" }],
  },
  {
    category: "Aerial & Video", subCategory: "Aerial", name: "60s Aerial Video",
    tiers: [{ label: "MLS", price: "$150" }, { label: "PORT", price: "$190" }],
  },
  // Aerial & Video: Video
  {
    category: "Aerial & Video", subCategory: "Video", name: "Short Reel Trio", details: "Three 15-second vertical reels", isCommon: true,
    tiers: [{ label: "MLS", price: "$150" }, { label: "BCD", price: "$195" }, { label: "CR", price: "$225" }, { label: "AMF", price: "$250" }],
  },
  {
    category: "Aerial & Video", subCategory: "Video", name: "Full HD Video", details: "2-minute walkthrough in 1080p", isCommon: true,
    tiers: [{ label: "MLS", price: "$295" }, { label: "BCD", price: "$375" }, { label: "CR", price: "$450" }, { label: "AMF", price: "$495" }],
  },
  {
    category: "Aerial & Video", subCategory: "Video", name: "Cinematic Property Film",
    tiers: [{ label: "MLS", price: "$495" }, { label: "BCD", price: "$595" }, { label: "CR", price: "$695" }, { label: "AMF", price: "$750" }],
  },
  { category: "Aerial & Video", subCategory: "Video", name: "Agent Intro Clip", price: "$95" },
  { category: "Aerial & Video", subCategory: "Video", name: "Social Media Reel", price: "$125" },
  { category: "Aerial & Video", subCategory: "Video", name: "Twilight Video Clips", price: "$150" },
  { category: "Aerial & Video", subCategory: "Video", name: "Extra Video Minute", details: "Per finished minute", price: "$60" },
  { category: "Aerial & Video", subCategory: "Video", name: "Vertical Cut", price: "$45" },
  { category: "Aerial & Video", subCategory: "Video", name: "Raw Footage Delivery", price: "$40" },
  // Virtual/3D: Floor Plan
  {
    category: "Virtual/3D", subCategory: "Floor Plan", name: "MLS 2D Floor Plan", isCommon: true,
    tiers: [{ label: "0-1999 sqft", price: "$45" }, { label: "2000-3999", price: "$60" }, { label: "4000-5999", price: "$80" }, { label: "6000-9999", price: "$110" }, { label: "10k+", price: "$150" }],
  },
  {
    category: "Virtual/3D", subCategory: "Floor Plan", name: "MLS 3D Floor Plan",
    tiers: [{ label: "0-1999 sqft", price: "$65" }, { label: "2000-3999", price: "$85" }, { label: "4000-5999", price: "$110" }, { label: "6000-9999", price: "$150" }, { label: "10k+", price: "$195" }],
  },
  {
    category: "Virtual/3D", subCategory: "Floor Plan", name: "PORT 2D Floor Plan",
    tiers: [{ label: "0-1999 sqft", price: "$55" }, { label: "2000-3999", price: "$70" }, { label: "4000-5999", price: "$95" }, { label: "6000-9999", price: "$130" }, { label: "10k+", price: "$175" }],
  },
  {
    category: "Virtual/3D", subCategory: "Floor Plan", name: "PORT 3D Floor Plan",
    tiers: [{ label: "0-1999 sqft", price: "$75" }, { label: "2000-3999", price: "$95" }, { label: "4000-5999", price: "$125" }, { label: "6000-9999", price: "$170" }, { label: "10k+", price: "$220" }],
  },
  { category: "Virtual/3D", subCategory: "Floor Plan", name: "Home Measurement", details: "Room sizes and total square footage", isCommon: true, price: "$10" }, // fixed by the pay rules
  // Virtual/3D: Matterport
  {
    category: "Virtual/3D", subCategory: "Matterport", name: "Matterport MLS Standard", details: "Hosted 6 months", isCommon: true,
    tiers: [{ label: "0-2999 sqft", price: "$150" }, { label: "3000-4999", price: "$195" }, { label: "5000-7499", price: "$250" }, { label: "7500-9999", price: "$325" }, { label: "10k-12,999", price: "$400" }],
  },
  {
    category: "Virtual/3D", subCategory: "Matterport", name: "Matterport MLS Premium", details: "Hosted 12 months, branded",
    tiers: [{ label: "0-2999 sqft", price: "$200" }, { label: "3000-4999", price: "$250" }, { label: "5000-7499", price: "$320" }, { label: "7500-9999", price: "$400" }, { label: "10k-12,999", price: "$495" }],
  },
  {
    category: "Virtual/3D", subCategory: "Matterport", name: "Matterport PORT Standard",
    tiers: [{ label: "0-2999 sqft", price: "$175" }, { label: "3000-4999", price: "$225" }, { label: "5000-7499", price: "$290" }, { label: "7500-9999", price: "$375" }, { label: "10k-12,999", price: "$460" }],
  },
  {
    category: "Virtual/3D", subCategory: "Matterport", name: "Matterport PORT Premium",
    tiers: [{ label: "0-2999 sqft", price: "$225" }, { label: "3000-4999", price: "$285" }, { label: "5000-7499", price: "$360" }, { label: "7500-9999", price: "$450" }, { label: "10k-12,999", price: "$550" }],
  },
  { category: "Virtual/3D", subCategory: "Matterport", name: "Matterport Hosting Renewal", details: "Per 6 months", price: "$45" },
  { category: "Virtual/3D", subCategory: "Matterport", name: "Matterport Large Property", details: "Above 13,000 sq ft", price: "$0.09/sf" },
  { category: "Virtual/3D", subCategory: "Matterport", name: "Matterport Mattertags", price: "$35" },
  { category: "Virtual/3D", subCategory: "Matterport", name: "Matterport First Hosting", details: "First 30 days with every scan", price: "Free" },
  // Virtual/3D: Zillow 360
  {
    category: "Virtual/3D", subCategory: "Zillow 360", name: "Zillow 3D Home Tour",
    tiers: [{ label: "0-2499 sqft", price: "$95" }, { label: "2500-3999", price: "$125" }, { label: "4k+", price: "$160" }],
  },
  // Virtual/3D: Panorama
  { category: "Virtual/3D", subCategory: "Panorama", name: "Interior 360 Panorama", details: "Per room", price: "$40" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Aerial 360 Panorama", price: "$75" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Exterior 360 Panorama", price: "$35" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Panorama Virtual Tour", price: "$150" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Extra Panorama", details: "Per panorama", price: "$20" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Community Panorama", price: "$60" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Panorama Hosting", price: "Free" },
  { category: "Virtual/3D", subCategory: "Panorama", name: "Panorama Branding", price: "$25" },
  // Add-ons: Edits & Enhancements
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Green Grass", details: "Per image", isCommon: true, price: "$15" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Blue Sky Replacement", details: "Per image", isCommon: true, price: "$10" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Digital Twilight", details: "Per image", isCommon: true, price: "$20" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Aerial Green Grass", details: "Per image", price: "$20" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "ColorPop", details: "Per image", price: "$15" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Virtual Staging", details: "Per room", isCommon: true, price: "$35" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Object Removal", price: "$15" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Fire in Fireplace", price: "$10" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "TV Screen Replacement", price: "$10" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Window View Pull", price: "$15" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Lawn Stripes", price: "$10" },
  { category: "Add-ons", subCategory: "Edits & Enhancements", name: "Advanced Retouching", details: "Per image", price: "$25" },
  // Add-ons: Marketing & Media
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Property Website", details: "Single-property site for 1 year", price: "$75" },
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Printed Flyers", price: "$60" },
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Social Media Kit", price: "$45" },
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Listing Slideshow", price: "$40" },
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Agent Branding Video", price: "$150" },
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Lifestyle Photos", details: "Staged people shots, 30 minutes", price: "$95" },
  { category: "Add-ons", subCategory: "Marketing & Media", name: "Detail Shots", price: "$35" },
  // Add-ons: Scheduling & Fees
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Weekend Fee", details: "Saturday or Sunday shoots", isCommon: true, price: "$29" }, // fixed by the pay rules
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Trip Charge", details: "By zone on the Trip Charge Map, in whole dollars; billed apart from the services", isCommon: true, price: "$15" },
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Rush Scheduling", details: "Booked within 24 hours", price: "$40" },
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Cancellation Fee", details: "Less than 24 hours' notice", price: "$50" },
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Reschedule Fee", price: "$25" },
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Wait Time", details: "Per 15 minutes beyond the first 15", price: "$30" },
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "After-Hours Fee", details: "Before 8am or after 6pm", price: "$35" },
  { category: "Add-ons", subCategory: "Scheduling & Fees", name: "Holiday Fee", price: "$50" },
  // Add-ons: Time & Processing
  { category: "Add-ons", subCategory: "Time & Processing", name: "Same-Day Rush Editing", details: "Delivered by 9pm", price: "$50" },
  { category: "Add-ons", subCategory: "Time & Processing", name: "Extra Hour On Site", details: "Per hour", price: "$85" },
  { category: "Add-ons", subCategory: "Time & Processing", name: "Re-Edit Request", details: "Per image set", price: "$25" },
];

// Rows that count toward a shoot's gross but not toward the photographer's income base.
export const incomeExcludedServices: ReadonlySet<string> = new Set([
  "Green Grass", "Blue Sky Replacement", "Digital Twilight", "Aerial Green Grass", "ColorPop", "Virtual Staging",
  "Object Removal", "Fire in Fireplace", "TV Screen Replacement", "Window View Pull", "Lawn Stripes",
  "Property Website", "Printed Flyers", "Social Media Kit", "Listing Slideshow",
  "Same-Day Rush Editing",
]);

// The rows the revenue estimate prices each service with.
export const pricingRoles = {
  airbnbLease: "Airbnb/Lease Package",
  exteriorOnly: "Exterior Only",
  mini: "Mini Shoot",
  reshoot: "Reshoot",
  portfolioBuilder: "Builder & Designer Portfolio",
  portfolioCommercial: "Commercial & Retail Portfolio",
  portfolioApartment: "Apartment & Multi-Family Portfolio",
  aerial2: "2 Aerial Images",
  aerial5: "5 Aerial Images",
  aerial2Video: "2 Aerial Images + 30s Curb Appeal Video",
  aerial5Video: "5 Aerial Images + 30s Curb Appeal Video",
  curbAppealVideo: "30s Curb Appeal Video",
  shortReelTrio: "Short Reel Trio",
  fullHdVideo: "Full HD Video",
  greenGrass: "Green Grass",
  blueSky: "Blue Sky Replacement",
  digitalTwilight: "Digital Twilight",
  aerialGreenGrass: "Aerial Green Grass",
  colorPop: "ColorPop",
  virtualStaging: "Virtual Staging",
} as const;

// Floor plans and Matterport scans by tier and kind, e.g. "MLS 3D Floor Plan", "Matterport PORT Premium".
export const floorPlanRowName = (port: boolean, threeD: boolean) => `${port ? "PORT" : "MLS"} ${threeD ? "3D" : "2D"} Floor Plan`;
export const matterportRowName = (port: boolean, premium: boolean) => `Matterport ${port ? "PORT" : "MLS"} ${premium ? "Premium" : "Standard"}`;
export const MLS_PACKAGE_SIZES = [25, 36, 40, 50] as const;
